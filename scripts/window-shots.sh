#!/usr/bin/env bash
# The README's pictures of the window: tormello-host with its snowplow
# simulator in a storm under way on a fixed morning, the window under
# xvfb-run on a display large enough for it at full size; a main road
# tapped, its card, its snowplow located and the marker tapped, found on
# the window's own pictures (scripts/window-shots.py). Once as an Android
# phone at 640x960 (with the first start, legend, search, follow-me,
# weather and contacts), once as an iPhone at 640x1136; then the runner's
# street card and offline start at 640x960. Writes docs/*.png.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/host-url.sh"
BIN="${BUILD:-$ROOT/build}/bin"
OUT="${OUT:-$ROOT/docs}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tormello-shots.XXXXXX")"
HOST_PID=""
cleanup() {
    [[ -n "$HOST_PID" ]] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# The storm began at 08:00; the app's clock reads 11:00.
"$BIN/tormello-host" --port 0 --data "$WORK/host" --clock 2015-02-05T11:00:00 --storm 3 \
    >"$WORK/host.log" 2>&1 &
HOST_PID=$!
URL="$(host_url "$WORK/host.log" "$HOST_PID")"
[[ -n "$URL" ]] || { cat "$WORK/host.log" >&2; exit 1; }

# shoot SUFFIX all|map [tormello options...]
shoot() {
    local suffix="$1" which="$2"
    shift 2
    rm -rf "$WORK/storage"
    # The test position source of the build, found like a desktop's own.
    QT_PLUGIN_PATH="${BUILD:-$ROOT/build}/test-plugins" \
        python3 "$ROOT/scripts/window-shots.py" "$OUT" "$suffix" "$which" -- \
        xvfb-run -a -s "-screen 0 1400x1300x24" "$BIN/tormello" --host "$URL" \
        --now 2015-02-05T11:00 --storage "$WORK/storage" --script - "$@" 2>"$WORK/window.log" ||
        { cat "$WORK/window.log" >&2; exit 1; }
}

shoot "" all --device "Android 4.4" --screen 640x960
shoot "-iphone" map --device "iPhone OS 7.0.4 iPhone5,2" --screen 640x1136

# Headless, on the virtual clock: a track of Via Roma reported by the map
# page (the runner has no page of its own), and the start without a host.
headless() {
    local host="$1"
    rm -rf "$WORK/storage"
    "$BIN/tormello" --headless --host "$host" --now 2015-02-05T11:00 --storage "$WORK/storage" \
        --device "Android 4.4" --screen 640x960 --script - >"$WORK/headless.log" 2>&1
}
headless "$URL" <<SCRIPT
wait 1500
tap "Prosegui"
tap "Prosegui"
wait 3000
page map_js_loaded_event
wait 1500
page map_fullyloaded_event
wait 1500
tap "Copertura del servizio"
wait 1000
page layer_clicked_event_ 440%7CRoma%7C%7C1.5%7CVia%7CZ2
wait 2000
screenshot $OUT/street-popup.png
SCRIPT
headless "http://127.0.0.1:9/" <<SCRIPT
wait 1500
tap "OK"
wait 2000
screenshot $OUT/offline.png
SCRIPT
