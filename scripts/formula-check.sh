#!/usr/bin/env bash
# Checks the Homebrew formula (Formula/velk-mcp.rb) on Linux: Ruby parses it,
# then its install steps (the same cmake configure, build and install, with
# the same arguments) run against a clone of this repository's committed
# state into a scratch prefix, and its test block runs against that
# installation. Homebrew itself is not used: scripts/formula-check/shim.rb
# stands in for the parts of its formula language the formula uses, with
# this machine's ICU, SQLite and nlohmann-json in place of Homebrew's.
# Usage: scripts/formula-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)

missing=()
command -v ruby >/dev/null || missing+=(ruby)
command -v sqlite3 >/dev/null || missing+=(sqlite3)
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "formula-check: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

ruby -c Formula/velk-mcp.rb

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git clone -q "$root" "$scratch/src"
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$scratch/src" CCACHE_NOHASHDIR=1
fi
CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL
ruby scripts/formula-check/shim.rb "$scratch/src/Formula/velk-mcp.rb" "$scratch/src" "$scratch/prefix" \
  >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; echo "formula-check: FAILED" >&2; exit 1; }
grep '^==>' "$scratch/log" | grep -v '^==> cmake' || true
echo "formula-check: passed in $(($(date +%s) - started)) s"
