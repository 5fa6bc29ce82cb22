#!/bin/sh
# Installs what the build, the tests and the demo need, once. Quick when
# everything is already there: it only asks dpkg.
set -e
PKGS="cmake ninja-build g++ pkg-config make
libsqlite3-dev libpugixml-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
libcpp-httplib-dev libboost-dev qt6-base-dev qt6-webengine-dev qt6-positioning-dev
libgtest-dev libgmock-dev libbenchmark-dev libcsv-dev
sqlite3 curl xvfb xauth wrk nginx-light fonts-dejavu-core fonts-dejavu-extra chromium zlib1g-dev libpng-dev libfontconfig-dev
clang libclang-rt-14-dev dbus-daemon python3"

missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# npm packages for the map page and its browser tests.
if [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund --loglevel=error
    touch node_modules
  fi
fi
