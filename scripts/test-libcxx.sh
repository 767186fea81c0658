#!/usr/bin/env bash
# Builds and runs the whole suite with clang and libc++, the compiler and C++
# library of macOS, in build-libcxx/. On Linux GoogleTest is built from its
# sources with libc++ (the distribution's library is built for libstdc++);
# on macOS this is the ordinary build. Usage: scripts/test-libcxx.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cmake-platform.sh

args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_BUILD_TESTS=ON -DVELK_WERROR=ON "${platform_args[@]}")
if [ "$(uname -s)" != Darwin ]; then
  gtest_source="${VELK_GTEST_SOURCE:-/usr/src/googletest}"
  if [ ! -f "$gtest_source/CMakeLists.txt" ]; then
    echo "GoogleTest's sources are not in $gtest_source (Debian package googletest)" >&2
    exit 1
  fi
  args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++ -lc++abi"
    -DVELK_GTEST_SOURCE="$gtest_source")
fi
cmake -S . -B build-libcxx "${args[@]}" >/dev/null
cmake --build build-libcxx -j"$jobs"
(cd build-libcxx && ctest --output-on-failure -j"$jobs")
