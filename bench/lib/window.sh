# Sourced first by the benchmarks that open the window: BUILD made absolute,
# the script run again under xvfb-run where there is no display (with the
# window's own platform, not the offscreen one the tests set), and the
# programs it needs checked.
#
# The server keeps going between programs (-noreset): by default it resets
# when its last client leaves, and a program that connects in that moment
# finds no display, a run that would measure nothing.
#
# window_bench_start NAME "$0" "$@": returns only on a display, with BIN set.
# window_bench_need NAME PROGRAM...: exits when one of them is not built.
window_bench_start() {
    local name="$1" script="$2"
    shift 2
    BUILD="${BUILD:-build}"
    case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
    export BUILD
    if [[ -z "${DISPLAY:-}" ]]; then
        command -v xvfb-run >/dev/null || { echo "$name: no display and no xvfb-run"; exit 1; }
        exec xvfb-run -a -s '-screen 0 1280x1200x24 -noreset' env -u QT_QPA_PLATFORM BUILD="$BUILD" bash "$script" "$@"
    fi
    unset QT_QPA_PLATFORM
    BIN="$BUILD/bin"
}

window_bench_need() {
    local name="$1" p
    shift
    for p in "$@"; do
        [[ -x "$BIN/$p" ]] || { echo "$name: $BIN/$p is missing"; exit 1; }
    done
}
