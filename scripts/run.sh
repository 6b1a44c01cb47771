#!/usr/bin/env bash
# Sets up the machine, builds the program and opens its window in the browser.
#   scripts/run.sh             serve the demo mission (simulated once into build/demo-mission)
#   scripts/run.sh DIR         serve the logs in DIR
#   scripts/run.sh ARGS...     anything else goes to cindral-ground as it is (e.g. "scan --help")
# The program prints its address (with the access token); it opens the browser itself when
# there is a display. Ctrl+C ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCG_BUILD_TESTS=OFF -DCG_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target cindral-ground
if [ $# -eq 0 ]; then
  demo="$PWD/build/demo-mission"
  if [ ! -f "$demo/.complete" ]; then
    rm -rf "$demo"
    build/cindral-ground simulate "$demo"
    touch "$demo/.complete"
  fi
  exec build/cindral-ground serve --input "$demo" --output "$PWD/build/demo-products"
elif [ $# -eq 1 ] && [ -d "$1" ]; then
  exec build/cindral-ground serve --input "$1"
else
  exec build/cindral-ground "$@"
fi
