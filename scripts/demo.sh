#!/usr/bin/env bash
# Installs what is missing, builds, writes a sample data folder and shows the
# program answering questions about it. Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

VELK_WITH_NODE=0 scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_BUILD_TESTS=OFF -DVELK_STATIC_RUNTIME=ON >/dev/null
cmake --build build -j"$jobs" --target velk-mcp velk-sample-data

data="$PWD/sample-data"
build/sample-data-generator/velk-sample-data --out "$data" --days 120 --live-session --force
export VELK_DATA_DIR="$data"

show() {
  printf '\n$ velk-mcp %s\n' "$*"
  build/velk-mcp "$@" | head -n 40
}
show today --limit 5
show top-apps --since 7d --limit 5
show time-of-day-split --since 30d
show compare-periods --current-since this_week --limit 3
show sql 'SELECT stream_type, COUNT(*) AS sessions FROM usage GROUP BY stream_type'

cat <<EOT

To use it from an MCP client, register the server with this configuration:

{
  "mcpServers": {
    "velk": {
      "command": "$PWD/build/velk-mcp",
      "env": { "VELK_DATA_DIR": "$data" }
    }
  }
}

Or talk to it by hand (one JSON-RPC message per line):

  printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_today","arguments":{"limit":3}}}' \\
    | VELK_DATA_DIR="$data" build/velk-mcp
EOT
