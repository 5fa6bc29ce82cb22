#!/usr/bin/env bash
# Idle cost of the window showing the map: processor time of the whole
# process tree (the web engine's processes included) over seconds in which
# nothing changes on screen, for a returning user against a local
# tormello-host, next to a bare QWebEngineView showing the same page with
# the same layer (bench/peers/web_view_peer.cpp), measured in the same run
# on the same X server. Each program's tree is read once its start-up is
# over and again LONG seconds later; the screen is checked to show the road
# network, and a program that is gone by then fails the benchmark. Medians
# of RUNS runs. The goal: tormello at most 0.3 % of a core.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/bench/lib/window.sh"
window_bench_start idle "$0" "$@"
window_bench_need idle tormello tormello-host web_view_peer x_poller
SETTLE_S="${IDLE_SETTLE_S:-6}"
LONG_S="${IDLE_LONG_S:-10}"
RUNS="${IDLE_RUNS:-3}"
HZ=$(getconf CLK_TCK)
TMP="$(mktemp -d)"
trap 'online_teardown; rm -rf "$TMP"' EXIT
source "$ROOT/bench/lib/online.sh"
online_setup "$TMP" || { echo "idle: set-up failed"; exit 1; }

# User and system ticks of a process and all its descendants, now; fails
# when the process itself is gone.
tree_ticks() {
    local total=0 pid f first=1
    local -a pids=("$1")
    while ((${#pids[@]})); do
        pid=${pids[0]}
        pids=("${pids[@]:1}")
        if read -ra f <"/proc/$pid/stat" 2>/dev/null; then
            # The name in field 2 may hold spaces: count from the end of it.
            local rest=${f[*]}
            rest=${rest##*) }
            read -ra f <<<"$rest"
            total=$((total + f[11] + f[12]))
        elif ((first)); then
            return 1
        fi
        first=0
        for c in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$c"); done
    done
    echo "$total"
}

# Percent of a core over the stillness of one run of a program, or a
# message and failure.
idle_pct() {
    "$@" >/dev/null 2>&1 &
    local pid=$! s l shown
    sleep "$SETTLE_S"
    s=$(tree_ticks "$pid") || { echo "the program was gone before the first sample"; return 1; }
    sleep "$LONG_S"
    l=$(tree_ticks "$pid") || { echo "the program was gone before the second sample"; return 1; }
    shown=$("$BIN/x_poller" --count)
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    ((shown >= 3000)) || { echo "the screen showed no road network ($shown pixels)"; return 1; }
    awk -v s="$s" -v l="$l" -v hz="$HZ" -v secs="$LONG_S" \
        'BEGIN { printf "%.2f", (l - s) / hz / secs * 100 }'
}

app=() peer=()
for ((i = 0; i < RUNS; i++)); do
    rm -rf "$TMP/user" && cp -r "$USER_TEMPLATE" "$TMP/user"
    v=$(idle_pct "$BIN/tormello" --host "$HOST_URL" --storage "$TMP/user") ||
        { echo "idle: tormello: $v: FAILED"; exit 1; }
    app+=("$v")
    v=$(idle_pct "$BIN/web_view_peer" "$MAP_URL" "$LAYER_FILE") ||
        { echo "idle: peer: $v: FAILED"; exit 1; }
    peer+=("$v")
done
a=$(median "${app[@]}")
p=$(median "${peer[@]}")
echo "idle window showing the map, whole process tree, ${LONG_S} s of stillness after ${SETTLE_S} s, $RUNS runs:"
echo "  tormello        ${app[*]} % of a core"
echo "  QWebEngineView  ${peer[*]} % of a core"
# A tick is 1/HZ s: over 10 s, 0.1 % of a core at 100 Hz.
awk -v a="$a" -v p="$p" 'BEGIN { printf "  idle window showing the map: tormello %.2f %% of a core, peer %.2f %%, %.2f points over the peer (goal <= 0.3 %%): %s\n", a, p, a - p, (a <= 0.3 ? "met" : "NOT met") }'
