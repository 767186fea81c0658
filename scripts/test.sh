#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Usage: scripts/test.sh
# Builds in build-test/, so the demo's program in build/ is never replaced.
# Warnings in our own sources are errors here. The interoperability and
# browser tests fetch their pinned npm packages when their lock files change.
# The run ends with one line over every suite: "N passed, N failed";
# what the package managers say goes to build-logs/setup.log.
#   VELK_SANITIZE=1  also builds and runs the whole suite under AddressSanitizer
#                    and UndefinedBehaviorSanitizer (in build-asan/).
#   VELK_LIBCXX=1    also builds and runs the whole suite with clang and libc++,
#                    the compiler and C++ library of macOS (in build-libcxx/).
#   VELK_TSAN=1      also builds the server's tests under ThreadSanitizer (in
#                    build-tsan/) and runs them: the channel, the server, the
#                    cancellations and the stress run beside a writer; then
#                    the report's calls on several connections and the work
#                    queue under them. Any report fails the run.
#   VELK_RELEASE=1   also builds the release (build-release/, no warning
#                    allowed) and checks what users install: the packages
#                    and the bundle, the macOS cross-build, the Homebrew
#                    formula's steps.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tally.sh

mkdir -p build-logs
if ! VELK_WITH_LIBCXX="${VELK_LIBCXX:-0}" scripts/install-deps.sh >build-logs/setup.log 2>&1; then
  cat build-logs/setup.log
  exit 1
fi
. scripts/cmake-platform.sh

cmake --preset test "${platform_args[@]}" >/dev/null
cmake --build --preset test -j"$jobs"
suite unit ctest --preset test -j"$jobs"

if [ -f tests/interop/package.json ]; then
  suite interop tests/interop/run.sh build-test/velk-mcp
fi
suite browser tests/web/run.sh build-test/velk-mcp

if [ "${VELK_SANITIZE:-0}" = 1 ]; then
  cmake --preset asan "${platform_args[@]}" >/dev/null
  cmake --build --preset asan -j"$jobs"
  suite asan ctest --preset asan -j"$jobs"
fi

if [ "${VELK_TSAN:-0}" = 1 ]; then
  cmake --preset tsan "${platform_args[@]}" >/dev/null
  cmake --build --preset tsan -j"$jobs"
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" suite tsan build-tsan/tests/mcp_test
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" suite tsan-report \
    build-tsan/tests/dashboard_test --gtest_filter='DashboardConnections.*'
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" suite tsan-work-queue \
    build-tsan/tests/platform_test --gtest_filter='WorkQueue.*'
fi

if [ "${VELK_LIBCXX:-0}" = 1 ]; then
  suite libcxx scripts/test-libcxx.sh
fi

if [ "${VELK_RELEASE:-0}" = 1 ]; then
  # The release build, then what is made of it.
  suite packages scripts/package-test.sh
  suite macos-cross-check scripts/macos-cross-check.sh
  suite formula scripts/formula-check.sh
fi

tally_end
