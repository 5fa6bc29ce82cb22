#!/bin/sh
# Draws the weather icons into assets/meteo/, one day and one night picture
# for every icon name of the packaged symbol table.
set -e
cd "$(dirname "$0")/.."
cmake --build build --target tormello-meteo-icons >/dev/null
QT_QPA_PLATFORM=offscreen build/bin/tormello-meteo-icons assets/data/3bmeteo_simbolizz.csv assets/meteo
