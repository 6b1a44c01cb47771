#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds, and runs every test: the plain build (unit
# and browser tests, the install into a temporary prefix), the AddressSanitizer +
# UndefinedBehaviorSanitizer build (unit tests) and the optimised Release build a user makes
# (unit tests, the Debian package). Warnings are errors in all three.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# Formatting: every tracked C/C++ source as clang-format (.clang-format) would write it.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h'
else
  find src tests bench cmake -name '*.cpp' -print0 -o -name '*.h' -print0
fi | xargs -0 clang-format --dry-run -Werror

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCG_WERROR=ON -DCG_BUILD_TESTS=ON \
  -DCG_BUILD_BENCH=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCG_SANITIZE=ON -DCG_WERROR=ON \
  -DCG_BUILD_TESTS=ON -DCG_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE e2e)

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCG_WERROR=ON -DCG_BUILD_TESTS=ON \
  -DCG_BUILD_BENCH=OFF
cmake --build build-release -j "$jobs"
(cd build-release && ctest --output-on-failure -j "$jobs" -LE e2e)
bash scripts/check_deb.sh build-release
