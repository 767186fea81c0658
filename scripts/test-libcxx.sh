#!/usr/bin/env bash
# Builds and runs the whole suite with clang and libc++, the compiler and C++
# library of macOS, in build-libcxx/. On Linux GoogleTest is built from its
# sources with libc++ (the distribution's library is built for libstdc++);
# on macOS this is the ordinary build. Usage: scripts/test-libcxx.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cmake-platform.sh

if [ "$(uname -s)" = Darwin ]; then
  # clang and libc++ are the platform's own: the test build, in its own folder.
  cmake --preset test -B build-libcxx "${platform_args[@]}" >/dev/null
  cmake --build build-libcxx -j"$jobs"
  (cd build-libcxx && ctest --output-on-failure -j"$jobs")
  exit 0
fi
gtest_source="${VELK_GTEST_SOURCE:-/usr/src/googletest}"
if [ ! -f "$gtest_source/CMakeLists.txt" ]; then
  echo "GoogleTest's sources are not in $gtest_source (Debian package googletest)" >&2
  exit 1
fi
cmake --preset libcxx -DVELK_GTEST_SOURCE="$gtest_source" "${platform_args[@]}" >/dev/null
cmake --build --preset libcxx -j"$jobs"
ctest --preset libcxx -j"$jobs"
