#!/usr/bin/env bash
# The window's `screenshot` command while it shows the map (a returning user
# against a local tormello-host): the time it takes on the event thread (the
# picture; its PNG is written on another thread, and the reply waits for the
# file), from the reply's eventThreadMs, and the time to the reply, as the
# script sees it. Every file must be a PNG of the stage's size. Medians of
# SHOTS screenshots. Goal: at most 5 ms on the event thread.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/bench/lib/window.sh"
window_bench_start window_screenshot "$0" "$@"
window_bench_need window_screenshot tormello tormello-host
SHOTS="${SCREENSHOT_SHOTS:-9}"
TMP="$(mktemp -d)"
trap 'online_teardown; rm -rf "$TMP"' EXIT
source "$ROOT/bench/lib/online.sh"
online_setup "$TMP" || { echo "window_screenshot: set-up failed"; exit 1; }

{
    echo "wait 4000"
    for ((i = 0; i < SHOTS; i++)); do echo "screenshot $TMP/shot$i.png"; done
} >"$TMP/script"
cp -r "$USER_TEMPLATE" "$TMP/user"
"$BIN/tormello" --host "$HOST_URL" --storage "$TMP/user" --script "$TMP/script" \
    >"$TMP/replies" 2>/dev/null
python3 - "$TMP" "$SHOTS" <<'PY'
import json, os, statistics, struct, sys
tmp, shots = sys.argv[1], int(sys.argv[2])
replies = [json.loads(l) for l in open(os.path.join(tmp, "replies")) if l.startswith("{")]
shots_seen = [r for r in replies if "file" in r or "error" in r][-shots:]
event, ok = [], 0
for r in shots_seen:
    f = r.get("file")
    if not r.get("ok") or not f or not os.path.exists(f):
        continue
    head = open(f, "rb").read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        continue
    w, h = struct.unpack(">II", head[16:24])
    if (w, h) != (r.get("width"), r.get("height")):
        continue
    ok += 1
    event.append(r["eventThreadMs"])
if ok != shots:
    print(f"  screenshot in the window: {ok} of {shots} screenshots written: FAILED")
    sys.exit(1)
m = statistics.median(event)
print(f"screenshot in the window showing the map, {shots} screenshots, 640x960 PNG:")
print(f"  on the event thread: {' '.join('%.1f' % e for e in event)} ms")
print(f"  screenshot in the window: {m:.1f} ms on the event thread (median; goal <= 5 ms): {'met' if m <= 5 else 'NOT met'}")
PY
