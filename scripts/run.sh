#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it. With no arguments it makes every product
# of a simulated demo mission without a window: the mission is simulated once into
# build/demo-mission/, the products go to build/demo-output/. Any arguments are passed to
# cindral-ground instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCG_BUILD_TESTS=OFF -DCG_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target cindral-ground
if [ "$#" -gt 0 ]; then
  exec build/cindral-ground "$@"
fi
if [ ! -d build/demo-mission ]; then
  # Simulated beside its final place and renamed when complete, so an interrupted simulation
  # is never taken for a mission.
  rm -rf build/demo-mission.partial
  build/cindral-ground simulate build/demo-mission.partial
  mv build/demo-mission.partial build/demo-mission
fi
exec build/cindral-ground process --input build/demo-mission --output build/demo-output --all
