# Sourced by the window benchmarks that show the map: a tormello-host on a
# free loopback port, a returning user's storage (registered once through
# the first start's wizard, headless, so the window starts on the map with
# a province stored), and what the app sends the page: its address and its
# layer statement, for the peer to send the same.
#
# online_setup WORKDIR: sets HOST_URL, USER_TEMPLATE, MAP_URL, LAYER_FILE,
# HOST_PID; returns non-zero when any of them could not be had.
source "$ROOT/scripts/host-url.sh"

online_setup() {
    local work="$1" bin="$BUILD/bin"
    "$bin/tormello-host" --port 0 --data "$work/host" >"$work/host.log" 2>&1 &
    HOST_PID=$!
    HOST_URL="$(host_url "$work/host.log" "$HOST_PID")"
    [[ -n "$HOST_URL" ]] || { echo "no host: $(cat "$work/host.log")"; return 1; }
    USER_TEMPLATE="$work/returning-user"
    printf 'wait 1500\ntap "Prosegui"\ntap "Prosegui"\nwait 3000\n' |
        "$bin/tormello" --headless --host "$HOST_URL" --storage "$USER_TEMPLATE" --script - \
            >/dev/null 2>&1 || { echo "the registration run failed"; return 1; }
    local probe="$work/probe"
    cp -r "$USER_TEMPLATE" "$probe"
    printf 'wait 2000\npage map_js_loaded_event\nwait 1500\nstatements\nstate\n' |
        "$bin/tormello" --headless --host "$HOST_URL" --storage "$probe" --script - \
            2>/dev/null >"$work/probe.json"
    LAYER_FILE="$work/layer.js"
    MAP_URL="$(python3 - "$work/probe.json" "$LAYER_FILE" <<'PY'
import json, sys
layer, url = None, None
for line in open(sys.argv[1]):
    try:
        reply = json.loads(line)
    except ValueError:
        continue
    for s in reply.get("statements", []):
        if "FusionTablesLayer" in s and layer is None:
            layer = s
    url = reply.get("state", {}).get("mapPageUrl", url)
if layer and url:
    open(sys.argv[2], "w").write(layer)
    print(url)
PY
)"
    rm -rf "$probe"
    [[ -n "$MAP_URL" && -s "$LAYER_FILE" ]] || { echo "the app sent no layer statement"; return 1; }
    return 0
}

online_teardown() {
    [[ -n "${HOST_PID:-}" ]] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null
    return 0
}

# median VALUES...: the middle one of the values (the upper middle of an
# even count).
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int(NR / 2) + 1] }'
}
