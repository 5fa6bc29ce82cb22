#!/usr/bin/env bash
# Runs every libFuzzer target of BUILD for SECONDS, at most FUZZ_WORKERS (4)
# at once, one process each, on a working copy of its seed corpus; prints
# each target's runs and crashes. A crash leaves its input under
# BUILD/fuzz-work/<target>/artifacts/; fixed, it goes into fuzz/corpus/<target>/.
#
#   fuzz/run.sh [BUILD] [SECONDS]          (make fuzz runs it)
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-build-fuzz}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SECS="${2:-60}"
WORKERS="${FUZZ_WORKERS:-4}"
TARGETS=(csv_reader xml_replies fusion_sql click_data prefs_store)

run_one() {
    local t="$1" work="$BUILD/fuzz-work/$1"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -n "$ROOT/fuzz/corpus/$t/"* "$work/corpus/" 2>/dev/null
    "$BUILD/bin/fuzz_$t" -max_total_time="$SECS" -print_final_stats=1 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" "$work/corpus" \
        >"$work/log" 2>&1
    local runs crashes
    runs="$(awk '/stat::number_of_executed_units/ {print $2}' "$work/log" | tail -1)"
    crashes="$(find "$work/artifacts" -type f | wc -l)"
    printf '%-12s %12s runs in %ss, %s crash(es)\n' "$t" "${runs:-?}" "$SECS" "$crashes"
    [[ "$crashes" == 0 ]]
}

status=0
running=0
for t in "${TARGETS[@]}"; do
    [[ -x "$BUILD/bin/fuzz_$t" ]] || { echo "fuzz: $BUILD/bin/fuzz_$t is missing" >&2; status=1; continue; }
    run_one "$t" &
    running=$((running + 1))
    if ((running >= WORKERS)); then
        wait -n || status=1
        running=$((running - 1))
    fi
done
while ((running > 0)); do
    wait -n || status=1
    running=$((running - 1))
done
exit $status
