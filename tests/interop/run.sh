#!/usr/bin/env bash
# Runs the interoperability test against a built server: installs the pinned
# npm packages when missing, generates a data folder, runs node's test runner.
# Usage: tests/interop/run.sh path/to/velk-mcp [path/to/velk-sample-data]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$(realpath "$1")"
generator="${2:-$(dirname "$binary")/sample-data-generator/velk-sample-data}"

node "$here/../../scripts/npm-install.mjs" "$here"

data="$(mktemp -d /tmp/velk-interop-XXXXXX)"
still="$(mktemp -d /tmp/velk-interop-XXXXXX)"
trap 'rm -rf "$data" "$still"' EXIT
"$generator" --out "$data" --days 30 --seed 7 --live-session >/dev/null
# Without a session in progress, answers stay put while two clients compare them.
"$generator" --out "$still" --days 30 --seed 7 >/dev/null

cd "$here"
VELK_BINARY="$binary" VELK_DATA_DIR="$data" VELK_STILL_DATA_DIR="$still" \
  node --test --test-concurrency=1 interop.test.mjs modern.test.mjs inspector.test.mjs
