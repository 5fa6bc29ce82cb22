#!/usr/bin/env bash
# Idle cost of the window: processor time over a few seconds in which nothing
# changes on screen, next to a minimal Qt window measured in the same run,
# on the same X server. The app starts offline and a script taps the popup's
# OK; then the screen stays still. Each program runs for a short and for a
# long time, and the difference is what the stillness costs, without the
# start-up. The goal: below 3 % of a core.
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

# User and system ticks of one run, as the shell that waited for it counts
# its children's times.
ticks() {
    bash -c '"$@" >/dev/null 2>&1; read -ra f < /proc/$$/stat; echo $(( f[15] + f[16] ))' _ "$@"
}
# Percent of a core over the stillness: the long run's ticks less the short one's.
idle_pct() {
    local s l
    s=$(ticks "$@" --quit-after "$SHORT_MS")
    l=$(ticks "$@" --quit-after "$LONG_MS")
    awk -v s="$s" -v l="$l" -v hz="$HZ" -v ms=$((LONG_MS - SHORT_MS)) \
        'BEGIN { printf "%.2f", (l - s) / hz / (ms / 1000) * 100 }'
}
# A first run fills the database, so the measured runs find it loaded.
ticks "$APP" --host http://127.0.0.1:9/ --storage "$TMP/storage" --quit-after 5000 >/dev/null
app=$(idle_pct "$APP" --host http://127.0.0.1:9/ --storage "$TMP/storage" --script "$TMP/script.txt")
rm -rf "$TMP/storage"
peer=$(idle_pct "$PEER")
echo "idle window, processor time over $(( (LONG_MS - SHORT_MS) / 1000 )) s of stillness:"
printf '  %-22s %6s %% of a core\n' "tormello" "$app" "minimal Qt window" "$peer"
awk -v a="$app" -v p="$peer" 'BEGIN { printf "  tormello less the peer: %.2f points (goal: tormello below 3 %%)\n", a - p }'
