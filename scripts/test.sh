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
#   VELK_TSAN=1      also builds the server's tests under ThreadSanitizer (in
#                    build-tsan/) and runs them: the channel, the server, the
#                    cancellations and the stress run beside a writer. Any
#                    report fails the run.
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

if [ "${VELK_TSAN:-0}" = 1 ]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_SANITIZE_THREAD=ON -DVELK_WERROR=ON \
    "${platform_args[@]}" >/dev/null
  cmake --build build-tsan -j"$jobs" --target mcp_test
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" build-tsan/tests/mcp_test
fi

if [ "${VELK_LIBCXX:-0}" = 1 ]; then
  scripts/test-libcxx.sh
fi
