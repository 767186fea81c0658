#!/usr/bin/env bash
# Installs the packages the build and the tests need, only those that are
# missing, without prompts. Safe to run again. Debian (apt) or macOS
# (Homebrew).
#   VELK_WITH_BROWSER=0 leaves out Chromium (the browser tests)
#   VELK_WITH_SHELLS=0  leaves out zsh and fish (checks of the completion scripts)
#   VELK_WITH_LIBCXX=1  adds clang, libc++ and GoogleTest's sources (the
#                       clang/libc++ pass of scripts/test.sh)
#   VELK_WITH_BENCH=1   adds the benchmark's own tools (bench/run.sh)
set -euo pipefail

if [ "$(uname -s)" = Darwin ]; then
  # Apple's clang and libc++ come with the Command Line Tools; SQLite with
  # the system. ICU is keg-only: the scripts point CMake at it (ICU_ROOT).
  if ! command -v brew >/dev/null 2>&1; then
    echo "Homebrew is needed to install the dependencies: see https://brew.sh" >&2
    exit 1
  fi
  formulas=(cmake pkg-config icu4c nlohmann-json googletest)
  if [ "${VELK_WITH_BENCH:-0}" = 1 ]; then
    formulas+=(jq)
  fi
  # Node.js builds the dashboard page the program embeds.
  command -v node >/dev/null 2>&1 || formulas+=(node)
  if [ "${VELK_WITH_SHELLS:-1}" = 1 ]; then
    command -v fish >/dev/null 2>&1 || formulas+=(fish)
  fi
  missing=()
  for f in "${formulas[@]}"; do
    brew list --versions "$f" >/dev/null 2>&1 || missing+=("$f")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    brew install "${missing[@]}"
  fi
  exit 0
fi

packages=(build-essential cmake pkg-config ccache libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev libgtest-dev)
# The benchmark's own tools (bench/run.sh).
if [ "${VELK_WITH_BENCH:-0}" = 1 ]; then
  packages+=(jq perl time)
fi
# mandoc and groff check the generated manual page (scripts/package-test.sh).
packages+=(mandoc groff-base)
# Node.js and npm build the dashboard page that the program embeds
# (web/dashboard), and run the interoperability and browser tests.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The browser tests drive Debian's Chromium (tests/web); the demo and the
# benchmark do without (VELK_WITH_BROWSER=0).
if [ "${VELK_WITH_BROWSER:-1}" = 1 ]; then
  packages+=(chromium)
fi
# The shells whose completion scripts the tests parse (bash is always there).
if [ "${VELK_WITH_SHELLS:-1}" = 1 ]; then
  packages+=(zsh fish)
fi
# The compiler and standard library of macOS, for the clang/libc++ pass;
# GoogleTest is then built from its sources (googletest) with libc++.
if [ "${VELK_WITH_LIBCXX:-0}" = 1 ]; then
  packages+=(clang libc++-dev libc++abi-dev googletest)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
