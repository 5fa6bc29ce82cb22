#!/usr/bin/env bash
# Which optimisation level the benchmark build should use: builds the bench
# tree at -O2 and at -O3 (build-bench-O2, build-bench-O3), runs the CPU-bound
# benchmark programs of both in turns, ROUNDS times, and prints each of our
# own benchmarks' best time at either level with the ratio, and the geometric
# mean over all of them. Peers compiled elsewhere (SQLite, libcsv) are left
# out: the level does not touch them.
#
#   scripts/bench-opt-compare.sh [ROUNDS]     (3 by default; JOBS=4)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
ROUNDS="${1:-3}"
JOBS="${JOBS:-4}"
for opt in O2 O3; do
    make --no-print-directory bench-build BENCH_BUILD="build-bench-$opt" BENCH_OPT="-$opt" JOBS="$JOBS" >/dev/null
done
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
PROGRAMS=(search_keystroke csv_reader host_query)
FILTER='search_bar|filter_only|raw_scan|/host|CSVToArrayAsync'
# Turn by turn, program by program, so a change in the machine's load falls
# on both levels alike; each benchmark keeps its best time.
for ((r = 1; r <= ROUNDS; r++)); do
    for p in "${PROGRAMS[@]}"; do
        for opt in O2 O3; do
            "build-bench-$opt/bin/$p" --benchmark_filter="$FILTER" --benchmark_min_time=0.2 \
                --benchmark_out="$OUT/$opt-$p-$r.json" --benchmark_out_format=json >/dev/null 2>&1 \
                || { echo "bench-opt-compare: $p at -$opt failed" >&2; exit 1; }
        done
    done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
node - "$OUT" <<'JS'
const fs = require("fs");
const dir = process.argv[2];
const best = { O2: {}, O3: {} };
for (const f of fs.readdirSync(dir)) {
    const opt = f.slice(0, 2);
    for (const b of JSON.parse(fs.readFileSync(`${dir}/${f}`, "utf8")).benchmarks) {
        const t = b.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
        best[opt][b.name] = Math.min(best[opt][b.name] ?? Infinity, t);
    }
}
let logSum = 0, n = 0;
console.log("benchmark".padEnd(40), "-O2 ms".padStart(10), "-O3 ms".padStart(10), "O2/O3".padStart(7));
for (const name of Object.keys(best.O2).sort()) {
    const a = best.O2[name], b = best.O3[name];
    if (!(b > 0)) continue;
    console.log(name.padEnd(40), a.toFixed(4).padStart(10), b.toFixed(4).padStart(10), (a / b).toFixed(3).padStart(7));
    logSum += Math.log(a / b);
    n++;
}
const g = Math.exp(logSum / n);
console.log(`geometric mean of -O2/-O3 over ${n} benchmarks: ${g.toFixed(3)} (${g < 1 ? "-O2" : "-O3"} faster)`);
JS
