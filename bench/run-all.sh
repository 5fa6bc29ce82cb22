#!/usr/bin/env bash
# Runs every benchmark: the programs built from bench/*.cpp, then the load
# benchmark scripts. Each prints its figures next to the peer it is measured
# against in the same run; the summary at the end repeats every line that
# states a goal, so the verdicts can be read in one place.
#
# A missed goal is a figure, not a failure: the exit status is non-zero only
# when a benchmark could not run (missing program, crash, bad result).
#
#   BUILD=build-bench bench/run-all.sh      (make bench builds and runs it)
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
export BUILD="${BUILD:-build-bench}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
cd "$ROOT"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt" 2>/dev/null | head -n 1; }
type="$(cache_value CMAKE_BUILD_TYPE)"
flags="$(cache_value "CMAKE_CXX_FLAGS_$(tr '[:lower:]' '[:upper:]' <<<"${type:-none}")")"
echo "benchmarks of $(git rev-parse --short HEAD 2>/dev/null || echo '?') in $BUILD"
echo "build: ${type:-unknown} (${flags:-no flags}); the bench build uses -O2, measured no slower than -O3"
echo "       (scripts/bench-opt-compare.sh measures the two side by side)"
echo "machine: $(nproc) processors; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ "$type" != Release ]]; then
    echo "note: not a release build; make bench builds one in build-bench"
fi

LOGS="$(mktemp -d)"
trap 'rm -rf "$LOGS"' EXIT
names=()
declare -A result
run() { # name command...
    local name="$1"; shift
    names+=("$name")
    echo
    echo "== $name (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    "$@" 2>&1 | tee "$LOGS/$name"
    local rc=${PIPESTATUS[0]}
    if [[ $rc -eq 0 ]]; then result[$name]="ran"; else result[$name]="FAILED TO RUN (exit $rc)"; fi
}
for src in bench/*.cpp; do
    name="$(basename "$src" .cpp)"
    if [[ -x "$BUILD/bin/$name" ]]; then
        run "$name" "$BUILD/bin/$name"
    else
        names+=("$name")
        result[$name]="FAILED TO RUN ($BUILD/bin/$name is missing)"
    fi
done
for script in bench/*.sh; do
    name="$(basename "$script" .sh)"
    [[ "$name" == run-all ]] && continue
    run "$name" bash "$script"
done

echo
echo "== summary (load average at the end $(cut -d' ' -f1-3 /proc/loadavg))"
status=0
for name in "${names[@]}"; do
    echo "$name: ${result[$name]}"
    [[ "${result[$name]}" == ran ]] || status=1
    # A line that is only the goal follows the line with its figure.
    [[ -f "$LOGS/$name" ]] && awk '/^[ \t]*goal/ { print "    " prev } /goal/ { print "    " $0 }
        { prev = $0; sub(/^[ \t]*/, "", prev) }' "$LOGS/$name" | sed 's/^    [ \t]*/    /'
done
exit $status
