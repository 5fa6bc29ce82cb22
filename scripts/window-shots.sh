#!/usr/bin/env bash
# The README's pictures of the window: tormello-host with a fixed morning
# (scripts/window-shots.json), the window under xvfb-run at full size, a
# tap on Via XX Settembre, the snowplow asked for and its marker tapped;
# once as a desktop, once as an iPhone. Writes docs/window-*.png.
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

"$BIN/tormello-host" --port 0 --data "$WORK/host" --scenario "$ROOT/scripts/window-shots.json" \
    >"$WORK/host.log" 2>&1 &
HOST_PID=$!
URL="$(host_url "$WORK/host.log" "$HOST_PID")"
[[ -n "$URL" ]] || { cat "$WORK/host.log" >&2; exit 1; }

# shoot NAME-SUFFIX STREET-X STREET-Y MARKER-X MARKER-Y [tormello options...]:
# the points are stage pixels; the map's view port sits a little lower on
# the iPhone.
shoot() {
    local suffix="$1" street_x="$2" street_y="$3" marker_x="$4" marker_y="$5"
    shift 5
    cat >"$WORK/script" <<SCRIPT
wait 1500
tap "Prosegui"
tap "Prosegui"
wait 3000
tap "Copertura del servizio"
wait 4000
screenshot $OUT/window$suffix.png
tap $street_x $street_y
wait 1500
tap "Informazioni sul"
wait 1500
screenshot $OUT/window-street-card$suffix.png
tap "Localizza"
wait 3000
screenshot $OUT/window-snowplow$suffix.png
tap $marker_x $marker_y
wait 1500
screenshot $OUT/window-marker-popup$suffix.png
texts
SCRIPT
    rm -rf "$WORK/storage"
    xvfb-run -a -s "-screen 0 1280x1200x24" "$BIN/tormello" --host "$URL" \
        --now 2015-02-05T11:00 --storage "$WORK/storage" --script "$WORK/script" "$@" \
        2>"$WORK/window.log"
}

shoot "" 161 425 230 385
shoot "-iphone" 161 453 230 415 --device "iPhone OS 7.0.4 iPhone5,2"
