#!/usr/bin/env bash
# Rewrites the README's tool table from the catalog (the test suite fails
# while the two differ). Builds in build-test/. Usage: scripts/update-readme.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cmake-platform.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_BUILD_TESTS=ON "${platform_args[@]}" >/dev/null
cmake --build build-test -j"$jobs" --target velk-update-readme >/dev/null
build-test/tests/velk-update-readme README.md
