#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it. With no arguments it scans the
# program's input directory; any arguments are passed to cindral-ground.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCG_BUILD_TESTS=OFF -DCG_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target cindral-ground
exec build/cindral-ground "$@"
