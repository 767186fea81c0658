#!/usr/bin/env bash
# Runs the browser tests against a built velk-mcp in Debian's Chromium:
# installs the pinned npm packages when the lock changed, then node's test runner.
# Screenshots land in web-screenshots/ beside the binary.
# Usage: tests/web/run.sh path/to/velk-mcp [path/to/velk-sample-data]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$(realpath "$1")"
generator="$(realpath "${2:-$(dirname "$binary")/sample-data-generator/velk-sample-data}")"

if [ ! -x "${VELK_CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "tests/web: Chromium is missing (Debian package chromium; scripts/install-deps.sh installs it)" >&2
  exit 1
fi
node "$here/../../scripts/npm-install.mjs" "$here"

cd "$here"
export VELK_BINARY="$binary" VELK_GENERATOR="$generator" TZ="${TZ:-Europe/Berlin}"
export VELK_SCREENSHOTS="${VELK_SCREENSHOTS:-$(dirname "$binary")/web-screenshots}"
node --test --test-concurrency=1 ./*.test.mjs
