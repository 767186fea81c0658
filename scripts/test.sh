#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Usage: scripts/test.sh
#   VELK_SANITIZE=1  also builds and runs the whole suite under AddressSanitizer
#                    and UndefinedBehaviorSanitizer (in build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_BUILD_TESTS=ON -DVELK_STATIC_RUNTIME=OFF >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

if [ -f tests/interop/package.json ]; then
  tests/interop/run.sh build/velk-mcp
fi
tests/web/run.sh build/velk-mcp

if [ "${VELK_SANITIZE:-0}" = 1 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")
fi
