-- wrk script for bench/host_load.sh.
--
--   wrk ... -s bench/host_load.lua URL -- PATHS RATE THREADS
--
-- PATHS: a file of request paths, one a line, or "-" for the URL's own path.
-- Each thread takes every THREADS-th line from its own offset, so no two
-- threads ask the same thing and a pass over the file repeats nothing.
-- RATE: requests a second over all threads, or 0 for as fast as wrk goes.
-- wrk2 is not packaged, so the rate is held here: each thread hands out send
-- slots 1/rate apart to whichever of its connections is free, on the
-- monotonic clock. A slot already past is taken at once and counted as late,
-- so a host that falls behind shows in the count and in the achieved rate.

local ffi = require("ffi")
ffi.cdef [[
typedef struct { long tv_sec; long tv_nsec; } bench_timespec;
int clock_gettime(int clock, bench_timespec* ts);
]]
local ts = ffi.new("bench_timespec")
local function now_ms()
    ffi.C.clock_gettime(1, ts)
    return tonumber(ts.tv_sec) * 1000 + tonumber(ts.tv_nsec) / 1e6
end

local threads = {}
local count = 0

function setup(thread)
    thread:set("id", count)
    count = count + 1
    table.insert(threads, thread)
end

local paths = {}
local index = 1
local interval = 0
local next_slot = nil
late = 0
sent = 0

function init(args)
    local file, rate, nthreads = args[1] or "-", tonumber(args[2] or "0"), tonumber(args[3] or "1")
    if file ~= "-" then
        local n = 0
        for line in io.lines(file) do
            if n % nthreads == id then table.insert(paths, line) end
            n = n + 1
        end
    end
    if #paths == 0 then table.insert(paths, wrk.path) end
    if rate > 0 then
        interval = 1000 * nthreads / rate
    else
        -- Unheld runs take wrk's fastest path, with no timer per request.
        delay = nil
    end
end

function request()
    local path = paths[index]
    index = index % #paths + 1
    sent = sent + 1
    return wrk.format("GET", path)
end

function delay()
    local now = now_ms()
    if next_slot == nil then next_slot = now end
    local slot = next_slot
    next_slot = next_slot + interval
    if slot + 1 < now then
        late = late + 1
        return 0
    end
    return math.max(0, math.floor(slot - now + 0.5))
end

function done(summary, latency, requests)
    local l, s = 0, 0
    for _, t in ipairs(threads) do
        l = l + (t:get("late") or 0)
        s = s + (t:get("sent") or 0)
    end
    io.write(string.format("lua: sent %d late %d\n", s, l))
end
