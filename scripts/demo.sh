#!/usr/bin/env bash
# make demo: the app against the local host. With a display, the window;
# without one, the headless tour, whose pictures land in out/tour/.
# HOST_ARGS go to tormello-host (make demo gives "--storm 3": a storm three
# hours old at any hour), APP_ARGS and the arguments to the app.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/host-url.sh"
BUILD="${BUILD:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BIN="$BUILD/bin"
APP="$BIN/tormello"
HOST_BIN="$BIN/tormello-host"

if [[ ! -x "$APP" ]]; then
    echo "demo: $APP is missing; run make build first" >&2
    exit 1
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tormello-demo.XXXXXX")"
HOST_PID=""
cleanup() {
    if [[ -n "$HOST_PID" ]] && kill -0 "$HOST_PID" 2>/dev/null; then
        kill "$HOST_PID" 2>/dev/null || true
        wait "$HOST_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

read -r -a HOST_EXTRA <<<"${HOST_ARGS:-}"
read -r -a APP_EXTRA <<<"${APP_ARGS:-}"
APP_HOST=()
if [[ -x "$HOST_BIN" ]]; then
    # Port 0: the host picks a free loopback port and says which.
    "$HOST_BIN" --port 0 --data "$WORK/host-data" "${HOST_EXTRA[@]}" >"$WORK/host.log" 2>&1 &
    HOST_PID=$!
    URL="$(host_url "$WORK/host.log" "$HOST_PID")"
    if [[ -n "$URL" ]]; then
        [[ "$URL" == */ ]] || URL="$URL/"
        echo "demo: local host on $URL"
        APP_HOST=(--host "$URL")
    else
        echo "demo: the local host did not start (see below); running without it" >&2
        cat "$WORK/host.log" >&2 || true
    fi
else
    echo "demo: $HOST_BIN is missing; running without the local host"
fi

if [[ -n "${DISPLAY:-}" ]]; then
    echo "demo: close the window, or Ctrl+C here, to stop"
    "$APP" "${APP_HOST[@]}" --storage "$WORK/storage" "${APP_EXTRA[@]}" "$@"
else
    cd "$ROOT"
    mkdir -p out/tour
    echo "demo: no display; running the headless tour (scripts/tour.txt)"
    "$APP" --headless "${APP_HOST[@]}" --storage "$WORK/storage" --script scripts/tour.txt \
        "${APP_EXTRA[@]}" "$@"
    echo "demo: screenshots in $ROOT/out/tour/"
    ls -1 "$ROOT"/out/tour/*.png 2>/dev/null || true
fi
