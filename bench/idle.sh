#!/usr/bin/env bash
# Idle cost of the window: processor time over a few seconds in which nothing
# changes on screen, next to a minimal Qt window measured in the same run,
# on the same X server. The app starts offline and a script taps the popup's
# OK; then the screen stays still. Each program's process tree is read once
# its start-up is over and again a few seconds later: the difference is what
# the stillness costs. The goal: below 3 % of a core.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
if [[ -z "${DISPLAY:-}" ]]; then
    command -v xvfb-run >/dev/null || { echo "idle: no display and no xvfb-run"; exit 1; }
    exec xvfb-run -a -s '-screen 0 1280x1200x24' env -u QT_QPA_PLATFORM BUILD="$BUILD" bash "$0" "$@"
fi
unset QT_QPA_PLATFORM
APP="$BUILD/bin/tormello"
PEER="$BUILD/bin/minimal_window"
for p in "$APP" "$PEER"; do
    [[ -x "$p" ]] || { echo "idle: $p is missing"; exit 1; }
done
SHORT_MS=2000
LONG_MS=7000
HZ=$(getconf CLK_TCK)
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
printf 'wait 500\ntap "OK"\n' > "$TMP/script.txt"

# User and system ticks of a process and all its descendants, now.
tree_ticks() {
    local total=0 pid f
    local -a pids=("$1")
    while ((${#pids[@]})); do
        pid=${pids[0]}
        pids=("${pids[@]:1}")
        if read -ra f < "/proc/$pid/stat" 2>/dev/null; then
            # The name in field 2 may hold spaces: count from the end of it.
            local rest=${f[*]}
            rest=${rest##*) }
            read -ra f <<< "$rest"
            total=$((total + f[11] + f[12]))
        fi
        for c in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$c"); done
    done
    echo "$total"
}
# Percent of a core over the stillness: one run, its process tree read once
# the start-up is over and again at the end of the stillness.
idle_pct() {
    "$@" --quit-after $((LONG_MS + 1000)) >/dev/null 2>&1 &
    local pid=$! s l
    sleep "$(awk -v ms="$SHORT_MS" 'BEGIN { print ms / 1000 }')"
    s=$(tree_ticks "$pid")
    sleep "$(awk -v ms=$((LONG_MS - SHORT_MS)) 'BEGIN { print ms / 1000 }')"
    l=$(tree_ticks "$pid")
    wait "$pid" 2>/dev/null
    awk -v s="$s" -v l="$l" -v hz="$HZ" -v ms=$((LONG_MS - SHORT_MS)) \
        'BEGIN { printf "%.2f", (l - s) / hz / (ms / 1000) * 100 }'
}
# A first run fills the database, so the measured runs find it loaded.
"$APP" --host http://127.0.0.1:9/ --storage "$TMP/storage" --quit-after 5000 >/dev/null 2>&1
app=$(idle_pct "$APP" --host http://127.0.0.1:9/ --storage "$TMP/storage" --script "$TMP/script.txt")
rm -rf "$TMP/storage"
peer=$(idle_pct "$PEER")
echo "idle window, processor time over $(( (LONG_MS - SHORT_MS) / 1000 )) s of stillness:"
printf '  %-22s %6s %% of a core\n' "tormello" "$app" "minimal Qt window" "$peer"
# A tick is 1/HZ s: over 5 s, 0.2 % of a core at 100 Hz.
awk -v a="$app" -v p="$peer" 'BEGIN { printf "  idle window %.2f %% of a core, %.2f points over the peer (goal: tormello below 3 %%): %s\n", a, a - p, (a < 3 ? "met" : "NOT met") }'
