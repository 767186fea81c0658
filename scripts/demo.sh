#!/usr/bin/env bash
# Installs what is missing, builds, writes a sample data folder and shows the
# program answering questions about it. Usage: scripts/demo.sh
# Builds in build/ (scripts/test.sh builds in build-test/ and never replaces
# this program). Every command it shows can be pasted into a shell once the
# two variables it prints first are exported.
set -euo pipefail
cd "$(dirname "$0")/.."

# The steps say what they do, so that the first run (a few minutes of
# compiling) is never a silent wait.
step() { printf '[%s/4] %s\n' "$1" "$2"; }

step 1 "Checking the compiler and libraries (installs what is missing)"
VELK_WITH_BROWSER=0 VELK_WITH_SHELLS=0 scripts/install-deps.sh
. scripts/cmake-platform.sh

# The build's progress from its log: the last "[ 42%]" (Makefiles) or
# "[12/300]" (Ninja) line. At a terminal one line is rewritten; otherwise a
# line is printed at each further quarter.
progress_of() {
  local last
  last=$(grep -oE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\]' "$1" | tail -n 1 || true)
  if [[ $last =~ ([0-9]+)/([0-9]+) ]]; then
    echo $((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
  else
    echo "${last//[^0-9]/}"
  fi
}
build_with_progress() {
  "$@" >>"$log" 2>&1 &
  local pid=$! pct shown=-1
  while kill -0 "$pid" 2>/dev/null; do
    pct=$(progress_of "$log")
    pct=${pct:-0}
    if [ -t 1 ]; then
      printf '\r      compiling: %3d%%' "$pct"
    elif [ $((pct / 25)) -gt "$shown" ]; then
      shown=$((pct / 25))
      printf '      compiling: %d%%\n' "$pct"
    fi
    sleep 2
  done
  if ! wait "$pid"; then
    [ -t 1 ] && echo
    cat "$log"
    exit 1
  fi
  if [ -t 1 ]; then printf '\r      compiling: 100%%\n'; else echo "      compiling: done"; fi
}

# One word as a POSIX shell reads it back: as it is when it is plain, else in
# single quotes.
quote() {
  if [[ $1 =~ ^[A-Za-z0-9_./:=@%+,-]+$ ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//\'/\'\\\'\'}"
  fi
}

# Text inside a JSON string.
json_text() {
  local s=${1//\\/\\\\}
  printf '%s' "${s//\"/\\\"}"
}

# The runtime is linked in where the platform allows it (see the README).
static=ON
[ "$(uname -s)" = Darwin ] && static=OFF
log=build/demo-build.log
mkdir -p build
step 2 "Building velk-mcp and velk-sample-data in build/ (compiler output in $log; a few minutes the first time)"
cmake --preset demo -DVELK_STATIC_RUNTIME="$static" "${platform_args[@]}" >"$log" 2>&1 || { cat "$log"; exit 1; }
build_with_progress cmake --build --preset demo -j"$jobs"
if grep -q "warning:" "$log"; then
  echo "The compiler warned; see $log"
fi

bin="$PWD/build"
data="$PWD/sample-data"
step 3 "Writing 120 days of sample data, with a session in progress, to $data"
"$bin/sample-data-generator/velk-sample-data" --out "$data" --days 120 --live-session --force
step 4 "Asking it questions"
export PATH="$bin:$PATH" VELK_DATA_DIR="$data"
# At a terminal answers are tables; here the output is captured, so ask for
# the same.
export VELK_FORMAT=table COLUMNS="${COLUMNS:-100}"

cat <<EOT

To run the commands below yourself, first:

  export PATH=$(quote "$bin"):"\$PATH" VELK_DATA_DIR=$(quote "$data")
EOT

# Shows a command and its answer; a long answer is cut after $max lines, and
# says so.
max=30
show() {
  local line="velk-mcp" word
  for word in "$@"; do line+=" $(quote "$word")"; done
  printf '\n$ %s\n' "$line"
  local out lines
  out=$(velk-mcp "$@")
  lines=$(printf '%s\n' "$out" | wc -l)
  if [ "$lines" -gt "$max" ]; then
    printf '%s\n' "$out" | head -n "$max"
    printf '[... %d more lines: run the command to see them all]\n' $((lines - max))
  else
    printf '%s\n' "$out"
  fi
}
show today --limit 5
show top-apps --since 7d --limit 5
show time-of-day-split --since 30d
show compare-periods --current-since this_week --limit 3
show sql 'SELECT stream_type, COUNT(*) AS sessions FROM usage GROUP BY stream_type'
show daily-trend --since 7d --format csv
show help top-apps

show report --since 30d -o build/sample-report.html

cat <<EOT

More: velk-mcp help lists every tool; --format json|table|csv chooses the
output (JSON when piped); velk-mcp completion bash|zsh|fish prints a
completion script (see the README).

To use it from an MCP client, register the server with this configuration:

{
  "mcpServers": {
    "velk": {
      "command": "$(json_text "$bin/velk-mcp")",
      "env": { "VELK_DATA_DIR": "$(json_text "$data")" }
    }
  }
}

The report above is a page for any browser (add --open to open it at once).

Or talk to it by hand (one JSON-RPC message per line):

  printf '%s\\n' '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_today","arguments":{"limit":3}}}' | VELK_DATA_DIR=$(quote "$data") $(quote "$bin/velk-mcp")
EOT
