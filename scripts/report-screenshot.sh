#!/usr/bin/env bash
# Regenerates docs/report.png, the README's picture of the report: a sample
# data folder with a fixed seed and end date, the report of its last month,
# and a screenshot of the report's top in Debian's Chromium.
# Usage: scripts/report-screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target velk-mcp velk-sample-data >/dev/null
if [ ! -d tests/web/node_modules/playwright-core ]; then
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi

data="$(mktemp -d /tmp/velk-screenshot-XXXXXX)"
trap 'rm -rf "$data"' EXIT
export TZ=Europe/Berlin
build/sample-data-generator/velk-sample-data --out "$data" --days 120 --end-date 2024-05-31 --seed 4 >/dev/null
VELK_DATA_DIR="$data" build/velk-mcp report --since 2024-05-01 --until 2024-06-01 -o "$data/report.html" >/dev/null
node scripts/report-screenshot.mjs "$data/report.html" docs/report.png
