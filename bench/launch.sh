#!/usr/bin/env bash
# Launch to the road network on screen: from the start of the program to
# the first moment the X server's screen shows the network's tracks, read
# from outside by bench/peers/x_poller.cpp (not the window's own
# screenshot), for a returning user (province stored) against a local
# tormello-host. The peer, in the same run on the same X server: a bare
# QWebEngineView loading the same page that sends the same layer statement
# 400 ms after the page has loaded. Runs alternate; verdicts on medians.
# Goal: at most 1.0 s and at most 1.2x the peer.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/bench/lib/window.sh"
window_bench_start launch "$0" "$@"
window_bench_need launch tormello tormello-host web_view_peer x_poller
RUNS="${LAUNCH_RUNS:-7}"
TMP="$(mktemp -d)"
trap 'online_teardown; rm -rf "$TMP"' EXIT
source "$ROOT/bench/lib/online.sh"
online_setup "$TMP" || { echo "launch: set-up failed"; exit 1; }

# Enough purple for a network drawn, not a stray line: the view of the
# province shows tens of thousands of such pixels.
MIN_PIXELS=3000
TIMEOUT_MS=15000
app=() peer=() failed=0
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < RUNS; i++)); do
    rm -rf "$TMP/user" && cp -r "$USER_TEMPLATE" "$TMP/user"
    out=$("$BIN/x_poller" $TIMEOUT_MS $MIN_PIXELS "$BIN/tormello" --host "$HOST_URL" \
        --storage "$TMP/user")
    read -r what ms _ <<<"$out"
    if [[ "$what" == on-screen ]]; then app+=("$ms"); else failed=1; echo "  run $i: the app never showed the network"; fi
    out=$("$BIN/x_poller" $TIMEOUT_MS $MIN_PIXELS "$BIN/web_view_peer" "$MAP_URL" "$LAYER_FILE")
    read -r what ms _ <<<"$out"
    if [[ "$what" == on-screen ]]; then peer+=("$ms"); else failed=1; echo "  run $i: the peer never showed the network"; fi
done
echo "launch to the road network on screen, returning user, read from the X server, $RUNS runs each" \
    "(load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after):"
echo "  tormello        ${app[*]:-none} ms"
echo "  QWebEngineView  ${peer[*]:-none} ms"
if ((failed)) || ((${#app[@]} == 0 || ${#peer[@]} == 0)); then
    echo "  launch: a run measured nothing: FAILED"
    exit 1
fi
a=$(median "${app[@]}")
p=$(median "${peer[@]}")
awk -v a="$a" -v p="$p" 'BEGIN { r = a / p; printf "  launch to road network: tormello %.0f ms, peer %.0f ms, %.2fx the peer (goal <= 1000 ms and <= 1.2x): %s\n", a, p, r, (a <= 1000 && r <= 1.2 ? "met" : "NOT met") }'
