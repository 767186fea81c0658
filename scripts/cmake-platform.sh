# shellcheck shell=bash disable=SC2034
# Sourced by the build scripts, which configure through the presets of
# CMakePresets.json (cmake --preset NAME "${platform_args[@]}"): what CMake
# needs to know on this machine besides the preset.
#   jobs            parallel build jobs
#   platform_args   extra CMake arguments: Homebrew's keg-only ICU on macOS,
#                   and ccache as the compiler launcher when it is installed
jobs=$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
platform_args=()
if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null 2>&1; then
  platform_args+=("-DICU_ROOT=$(brew --prefix icu4c)")
fi
if command -v ccache >/dev/null 2>&1; then
  platform_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the checkout are hashed relative to it, so another clone of
  # the same commit (CI's) finds what this one compiled.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
