#!/usr/bin/env bash
# The map page's drawing against Leaflet's SVG renderer, in Chromium
# (bench/map_render.mjs); needs the npm install at the repo root.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
TORMELLO_BIN="$BUILD/bin" exec node "$ROOT/bench/map_render.mjs"
