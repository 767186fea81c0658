#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing, without prompts. Safe to run again.
set -euo pipefail

packages=(build-essential cmake pkg-config libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev libgtest-dev)
# The benchmark's own tools (bench/run.sh).
if [ "${VELK_WITH_BENCH:-0}" = 1 ]; then
  packages+=(jq perl time)
fi
# Node.js and npm build the dashboard page that the program embeds
# (web/dashboard), and run the interoperability and browser tests.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The browser tests drive Debian's Chromium (tests/web); the demo and the
# benchmark do without (VELK_WITH_BROWSER=0).
if [ "${VELK_WITH_BROWSER:-1}" = 1 ]; then
  packages+=(chromium)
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
