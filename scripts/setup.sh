#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are not touched. Works as root or with sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git clang-format file
  libjpeg62-turbo-dev libtiff-dev libtiff-tools libpng-dev libshp-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-liberation2 fonts-dejavu-core
  libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev libcli11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  proj-bin gdal-bin libgdal-dev libhowardhinnant-date-dev libminizip-dev poppler-utils
  chromium xdg-utils
  view3dscene xvfb xauth
)
# Node.js with npm may come from elsewhere than Debian (its npm is bundled); install Debian's only when absent.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests drive Debian's chromium through playwright-core (no browser download).
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/tests/e2e/package.json" ] && [ ! -d "$here/tests/e2e/node_modules/playwright-core" ]; then
  (cd "$here/tests/e2e" && npm install --no-audit --no-fund --silent)
fi
# three.js: the window's 3-D view serves it from the program's own files; the VRML loader test
# runs it under node.
if [ -f "$here/third_party/three/package.json" ] && [ ! -d "$here/third_party/three/node_modules/three" ]; then
  (cd "$here/third_party/three" && npm ci --no-audit --no-fund --silent)
fi
# OpenLayers and proj4: the window's map serves them from the program's own files.
if [ -f "$here/third_party/openlayers/package.json" ] && [ ! -d "$here/third_party/openlayers/node_modules/ol" ]; then
  (cd "$here/third_party/openlayers" && npm ci --no-audit --no-fund --silent)
fi
