#!/usr/bin/env bash
# Runs every benchmark: the programs built from bench/*.cpp, then the load
# benchmark scripts. Each prints its figures next to the peer it is measured
# against in the same run.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
export BUILD="${BUILD:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
cd "$ROOT"
status=0
for src in bench/*.cpp; do
    name="$(basename "$src" .cpp)"
    echo "== $name"
    "$BUILD/bin/$name" || status=1
done
for script in bench/*.sh; do
    [[ "$(basename "$script")" == run-all.sh ]] && continue
    echo "== $(basename "$script")"
    bash "$script" || status=1
done
exit $status
