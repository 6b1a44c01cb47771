#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the plain build (unit and browser tests)
# and the AddressSanitizer + UndefinedBehaviorSanitizer build (unit tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCG_WERROR=ON -DCG_BUILD_TESTS=ON \
  -DCG_BUILD_BENCH=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCG_SANITIZE=ON -DCG_WERROR=ON \
  -DCG_BUILD_TESTS=ON -DCG_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE e2e)
