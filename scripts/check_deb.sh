#!/usr/bin/env bash
# Makes the Debian package of the build directory $1 (cpack -G DEB) and checks it: the program
# and its files under /usr, and dependencies on the libraries the program links (found by
# dpkg-shlibdeps) and on the fonts it draws text with.
set -euo pipefail
build=${1:?usage: check_deb.sh BUILD_DIR}
rm -f "$build"/cindral-ground_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/cindral-ground_*.deb)
depends=$(dpkg-deb --field "$deb" Depends)
echo "$deb depends on: $depends"
for need in libtiff libjpeg libpng libfreetype libfontconfig libshp libgdal libdate-tz fonts-liberation2; do
  grep -q "$need" <<<"$depends" || { echo "$deb does not depend on $need" >&2; exit 1; }
done
contents=$(dpkg-deb --contents "$deb")
for need in ./usr/bin/cindral-ground ./usr/share/cindral-ground/resources/Brisa_Logo.png \
  ./usr/share/cindral-ground/resources/GeoData/README; do
  grep -q " $need\$" <<<"$contents" || { echo "$deb lacks $need" >&2; exit 1; }
done
