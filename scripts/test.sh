#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Usage: scripts/test.sh
# Builds in build-test/, so the demo's program in build/ is never replaced.
# Warnings in our own sources are errors here. The interoperability test
# fetches its pinned npm packages (tests/interop/package-lock.json) on its
# first run.
#   VELK_SANITIZE=1  also builds and runs the whole suite under AddressSanitizer
#                    and UndefinedBehaviorSanitizer (in build-asan/).
#   VELK_LIBCXX=1    also builds and runs the whole suite with clang and libc++,
#                    the compiler and C++ library of macOS (in build-libcxx/).
set -euo pipefail
cd "$(dirname "$0")/.."

VELK_WITH_LIBCXX="${VELK_LIBCXX:-0}" scripts/install-deps.sh
. scripts/cmake-platform.sh

cmake --preset test "${platform_args[@]}" >/dev/null
cmake --build --preset test -j"$jobs"
ctest --preset test -j"$jobs"

if [ -f tests/interop/package.json ]; then
  tests/interop/run.sh build-test/velk-mcp
fi
tests/web/run.sh build-test/velk-mcp

if [ "${VELK_SANITIZE:-0}" = 1 ]; then
  cmake --preset asan "${platform_args[@]}" >/dev/null
  cmake --build --preset asan -j"$jobs"
  ctest --preset asan -j"$jobs"
fi

if [ "${VELK_LIBCXX:-0}" = 1 ]; then
  scripts/test-libcxx.sh
fi
