#!/usr/bin/env bash
# The README's pictures of the snowplow live: tormello-host with a snowplow
# that moves from one zone search to the next (tests/e2e/scenarios/
# live-snowplow.json), the window under xvfb-run, Via Della Scia tapped and
# "Localizza"; the position asked every 3 s instead of 30 so the pictures
# come quickly: the marker on its first track, then two tracks on with its
# trail, then its popup. Writes docs/window-live-*.png.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/host-url.sh"
BIN="${BUILD:-$ROOT/build}/bin"
OUT="${OUT:-$ROOT/docs}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tormello-live.XXXXXX")"
HOST_PID=""
cleanup() {
    [[ -n "$HOST_PID" ]] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# shoot NAME-SUFFIX EVENT-PREFIX [tormello options...]: the native view
# hears the page's events as "as3:" addresses.
shoot() {
    local suffix="$1" prefix="$2"
    shift 2
    "$BIN/tormello-host" --port 0 --data "$WORK/host" \
        --scenario "$ROOT/tests/e2e/scenarios/live-snowplow.json" >"$WORK/host.log" 2>&1 &
    HOST_PID=$!
    URL="$(host_url "$WORK/host.log" "$HOST_PID")"
    [[ -n "$URL" ]] || { cat "$WORK/host.log" >&2; exit 1; }
    cat >"$WORK/script" <<SCRIPT
wait 1500
tap "Prosegui"
tap "Prosegui"
wait 3000
tap "Copertura del servizio"
wait 4000
page ${prefix}layer_clicked_event_951%7CDella%20Scia%7C%7C1.5%7CVia%7CZ52
wait 1500
tap "Informazioni sul"
wait 1500
tap "Localizza"
wait 2500
screenshot $OUT/window-live-start$suffix.png
wait 9500
screenshot $OUT/window-live-trail$suffix.png
page ${prefix}marker_click_event
wait 1500
screenshot $OUT/window-live-popup$suffix.png
texts
SCRIPT
    rm -rf "$WORK/storage"
    xvfb-run -a -s "-screen 0 1280x1200x24" "$BIN/tormello" --host "$URL" \
        --now 2015-02-05T11:00 --storage "$WORK/storage" --script "$WORK/script" \
        --set tormelloRefreshSeconds=3 "$@" 2>"$WORK/window.log"
    kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null || true
    HOST_PID=""
}

shoot "" ""
shoot "-iphone" "as3:" --device "iPhone OS 7.0.4 iPhone5,2"
