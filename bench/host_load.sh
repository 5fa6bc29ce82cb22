#!/usr/bin/env bash
# Load benchmark of tormello-host against nginx serving the same bytes as
# static files, both on free loopback ports, measured in the same run by wrk.
#
# Routes: the configuration, the last report, one street query (after its
# first request, always an answer from the host's reply cache), and
# "streets": every track's street query of the host's own data (the app's
# snowplow query, street + type + trunk code; 12,599 distinct statements),
# rotated so that no statement repeats within a pass. nginx gets each reply
# as a file of its own and the same rotation.
#
# 1. Throughput, as fast as wrk goes: requests per second, p50/p99 and the
#    host/nginx ratio (goal: at least 0.30x). "streets" runs on a second host
#    started with --no-reply-cache, so every request is parsed and run.
# 2. A held rate of 1,000 requests per second for each route (goal: p99 at
#    most 10 ms, no errors). wrk2 is not packaged, so bench/host_load.lua
#    holds the rate: each wrk thread hands out send slots 1 ms x threads
#    apart to its free connections; slots the host made late are counted.
#    "streets" runs here on the host as shipped, cache on: each request asks
#    a statement not asked before, so each misses the cache.
# 3. The size and time of the whole road network with geometry, plain and
#    compressed.
#
#   bench/host_load.sh [SECONDS_PER_RUN]      (BUILD=build-bench by default; RATE=1000)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/host-url.sh"
BUILD="${BUILD:-build-bench}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
HOST_BIN="$BUILD/bin/tormello-host"
SECS="${1:-5}"
THREADS="${THREADS:-4}"
CONNS="${CONNS:-64}"
TABLE="1tormelloRoadNetworkLocalTable00000000001"
KEY="tormello-local-key"

for tool in wrk nginx curl node; do
    command -v "$tool" >/dev/null || { echo "host_load: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[[ -x "$HOST_BIN" ]] || { echo "host_load: $HOST_BIN is missing; make bench-build first" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tormello-host-load.XXXXXX")"
chmod 755 "$WORK"
LUA="$ROOT/bench/host_load.lua"
RATE="${RATE:-1000}"
HOST_PID=""
RAW_PID=""
NGINX_PID=""
cleanup() {
    [[ -n "$HOST_PID" ]] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null || true
    [[ -n "$RAW_PID" ]] && kill "$RAW_PID" 2>/dev/null && wait "$RAW_PID" 2>/dev/null || true
    [[ -n "$NGINX_PID" ]] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# Each host picks its own free port and says which. The second one runs
# every query afresh; it also answers the rotation's replies for nginx, so
# the first one's cache never sees them before its held run.
"$HOST_BIN" --port 0 --data "$BUILD/host-data" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
HOST_URL="$(host_url "$WORK/host.log" "$HOST_PID")"
[[ -n "$HOST_URL" ]] || { cat "$WORK/host.log" >&2; exit 1; }
"$HOST_BIN" --port 0 --data "$BUILD/host-data" --no-reply-cache >"$WORK/raw.log" 2>&1 &
RAW_PID=$!
RAW_URL="$(host_url "$WORK/raw.log" "$RAW_PID")"
[[ -n "$RAW_URL" ]] || { cat "$WORK/raw.log" >&2; exit 1; }

enc() { local s="$1" out="" c i; for ((i = 0; i < ${#s}; i++)); do c="${s:i:1}"
    case "$c" in [a-zA-Z0-9.~_-]) out+="$c" ;; *) out+="$(printf '%%%02X' "'$c")" ;; esac; done; echo "$out"; }
STREET_SQL="SELECT location FROM $TABLE WHERE street = 'Roma' AND street_type = 'Via' AND trunk_code = '289'"
MAP_SQL="SELECT trunk_code, street, notes, frequency, street_type, zone_code, location FROM $TABLE"
declare -A PATHS=(
    [config]="app-services/config_112.xml"
    [lastreport]="proxy/lastreport.php"
    [street]="fusiontables/v1/query?sql=$(enc "$STREET_SQL")&key=$KEY"
)

# nginx serves the very bytes the host answered, as files.
mkdir -p "$WORK/www/s"
for name in config lastreport street; do
    curl -sf "${HOST_URL}${PATHS[$name]}" -o "$WORK/www/$name" || { echo "host_load: ${PATHS[$name]} failed" >&2; exit 1; }
done

# The rotation: every (street, type, trunk code) of the host's table, in a
# fixed shuffled order, quoted as the app quotes them.
LIST_SQL="SELECT street, street_type, trunk_code FROM $TABLE GROUP BY street, street_type, trunk_code"
curl -sf "${RAW_URL}fusiontables/v1/query?sql=$(enc "$LIST_SQL")&key=$KEY" -o "$WORK/list.json" \
    || { echo "host_load: the street list query failed" >&2; exit 1; }
node - "$WORK/list.json" "$TABLE" "$KEY" "$WORK" <<'JS' || { echo "host_load: no street list" >&2; exit 1; }
const fs = require("fs");
const [file, table, key, work] = process.argv.slice(2);
const rows = JSON.parse(fs.readFileSync(file, "utf8")).rows || [];
if (rows.length === 0) process.exit(1);
let seed = 12345;
const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
for (let i = rows.length - 1; i > 0; --i) {
    const j = Math.floor(rnd() * (i + 1));
    [rows[i], rows[j]] = [rows[j], rows[i]];
}
const q = (t) => "'" + String(t).replace(/\\/g, "\\\\").replace(/'/g, "\\'") + "'";
const host = [], nginx = [], fetch = [];
rows.forEach(([street, type, trunk], i) => {
    const sql = `SELECT location FROM ${table} WHERE street = ${q(street)} AND street_type = ${q(type)} AND trunk_code = ${q(trunk)}`;
    const path = `/fusiontables/v1/query?sql=${encodeURIComponent(sql)}&key=${encodeURIComponent(key)}`;
    const name = "s/" + String(i).padStart(5, "0");
    host.push(path);
    nginx.push("/" + name);
    fetch.push(`url = "PREFIX${path}"`, `output = "${work}/www/${name}"`);
});
fs.writeFileSync(`${work}/host-paths`, host.join("\n") + "\n");
fs.writeFileSync(`${work}/nginx-paths`, nginx.join("\n") + "\n");
fs.writeFileSync(`${work}/fetch.curl`, fetch.join("\n") + "\n");
JS
STREETS="$(wc -l <"$WORK/host-paths")"
sed -i "s|PREFIX/|${RAW_URL}|" "$WORK/fetch.curl"
curl -sf --config "$WORK/fetch.curl" || { echo "host_load: fetching the rotation's replies failed" >&2; exit 1; }
# Every statement of the rotation must find its track, or the run measures refusals.
empty="$(grep -L '"rows"' -r "$WORK/www/s" | wc -l)"
[[ "$empty" -eq 0 ]] || { echo "host_load: $empty of the rotation's queries found no track" >&2; exit 1; }
NGINX_PORT=""
for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then NGINX_PORT=$p; break; fi
done
cat >"$WORK/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_requests 100000;
    types { text/xml config lastreport; application/json street; }
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $WORK/www;
        location / { default_type application/octet-stream; }
        location /s/ { default_type application/json; }
    }
}
CONF
nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/nginx-error.log" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 1 50); do curl -sf "http://127.0.0.1:$NGINX_PORT/config" -o /dev/null && break; sleep 0.1; done

# wrk's latency table prints 50% and 99% with units; normalise to ms.
to_ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000; printf "%.2f", n }'; }
run_wrk() { # threads connections url [wrk args...] -> "rps p50 p99 errors sent late"
    local t="$1" c="$2" url="$3"; shift 3
    local out; out="$(wrk -t"$t" -c"$c" -d"${SECS}s" --latency "$url" "$@")"
    local rps p50 p99 errs sent late
    rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
    p50="$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")"
    p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
    errs="$(awk '/Socket errors/ {gsub(",", ""); n += $4 + $6 + $8 + $10} /Non-2xx/ {n += $5} END {print n + 0}' <<<"$out")"
    sent="$(awk '$1 == "lua:" {print $3}' <<<"$out")"
    late="$(awk '$1 == "lua:" {print $5}' <<<"$out")"
    echo "$rps $p50 $p99 $errs ${sent:--} ${late:--}"
}

echo "tormello-host $HOST_URL (reply cache on, as shipped) and $RAW_URL (--no-reply-cache)"
echo "nginx http://127.0.0.1:$NGINX_PORT/ ; \"streets\" rotates $STREETS distinct street queries"
echo
echo "throughput, as fast as wrk goes: $THREADS threads, $CONNS connections, ${SECS}s per run"
printf '%-20s %-6s %12s %9s %9s %7s\n' route server "req/s" "p50 ms" "p99 ms" errors
declare -A labels=([config]="config" [lastreport]="lastreport" [street]="street (cached)" [streets]="streets (uncached)")
for name in config lastreport street streets; do
    if [[ "$name" == streets ]]; then
        read -r hr h50 h99 herr _ < <(run_wrk "$THREADS" "$CONNS" "${RAW_URL}" -s "$LUA" -- "$WORK/host-paths" 0 "$THREADS")
        read -r nr n50 n99 nerr _ < <(run_wrk "$THREADS" "$CONNS" "http://127.0.0.1:$NGINX_PORT/" -s "$LUA" -- "$WORK/nginx-paths" 0 "$THREADS")
    else
        read -r hr h50 h99 herr _ < <(run_wrk "$THREADS" "$CONNS" "${HOST_URL}${PATHS[$name]}")
        read -r nr n50 n99 nerr _ < <(run_wrk "$THREADS" "$CONNS" "http://127.0.0.1:$NGINX_PORT/$name")
    fi
    printf '%-20s %-6s %12s %9s %9s %7s\n' "${labels[$name]}" host "$hr" "$h50" "$h99" "$herr"
    printf '%-20s %-6s %12s %9s %9s %7s\n' "" nginx "$nr" "$n50" "$n99" "$nerr"
    awk -v a="$hr" -v b="$nr" -v n="${labels[$name]}" -v e="$herr" 'BEGIN {
        r = b > 0 ? a / b : 0
        printf "%-20s ratio host/nginx %.2fx (goal at least 0.30x): %s\n", n, r,
               (r >= 0.30 && e == 0) ? "met" : (e > 0 ? "NOT met (errors)" : "NOT met") }'
done

# The held runs: 2 threads of 10 connections share the rate's slots.
HT=2
HC=20
echo
echo "held rate: $RATE requests a second (wrk, bench/host_load.lua's send slots), ${SECS}s per route"
printf '%-20s %9s %9s %9s %7s %9s\n' route "req/s" "p50 ms" "p99 ms" errors "late"
for name in config lastreport street streets; do
    if [[ "$name" == streets ]]; then
        read -r rps p50 p99 errs sent late < <(run_wrk "$HT" "$HC" "${HOST_URL}" -s "$LUA" -- "$WORK/host-paths" "$RATE" "$HT")
    else
        read -r rps p50 p99 errs sent late < <(run_wrk "$HT" "$HC" "${HOST_URL}${PATHS[$name]}" -s "$LUA" -- - "$RATE" "$HT")
    fi
    printf '%-20s %9s %9s %9s %7s %9s\n' "${labels[$name]}" "$rps" "$p50" "$p99" "$errs" "$late"
    awk -v rps="$rps" -v p99="$p99" -v e="$errs" -v rate="$RATE" -v n="${labels[$name]}" 'BEGIN {
        why = ""
        if (p99 > 10) why = why " p99 over 10 ms;"
        if (e > 0) why = why " errors;"
        if (rps < 0.95 * rate) why = why " rate not held;"
        printf "%-20s p99 %.2f ms against the goal of 10 ms at %d req/s, no errors: %s\n", n, p99, rate,
               why == "" ? "met" : "NOT met (" substr(why, 2, length(why) - 2) ")" }'
    if [[ "$name" == streets && "$sent" != - ]]; then
        awk -v s="$sent" -v d="$STREETS" 'BEGIN { m = s < d ? s : d
            printf "%-20s %d of %d requests asked a statement for the first time (cache misses)\n", "", m, s }'
    fi
done

echo
MAP_URL="${HOST_URL}fusiontables/v1/query?sql=$(enc "$MAP_SQL")&key=$KEY"
read -r psize ptime < <(curl -sf -o /dev/null -w '%{size_download} %{time_total}\n' "$MAP_URL")
read -r gsize gtime < <(curl -sf -o /dev/null -H 'Accept-Encoding: gzip' -w '%{size_download} %{time_total}\n' "$MAP_URL")
awk -v p="$psize" -v pt="$ptime" -v g="$gsize" -v gt="$gtime" 'BEGIN {
    printf "whole road network with geometry: plain %d bytes in %.3f s; gzip %d bytes in %.3f s (%.1fx smaller)\n", p, pt, g, gt, p / g }'
