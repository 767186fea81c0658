# shellcheck shell=bash disable=SC2034
# Sourced by the build scripts: what CMake needs to know on this platform.
#   jobs            parallel build jobs
#   platform_args   extra CMake arguments (Homebrew's keg-only ICU on macOS)
jobs=$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
platform_args=()
if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null 2>&1; then
  platform_args+=("-DICU_ROOT=$(brew --prefix icu4c)")
fi
