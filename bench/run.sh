#!/usr/bin/env bash
# Large-history benchmark of velk-mcp. Not part of the test suite.
#
#   bench/run.sh [--quick] [--reps N] [--regenerate] [--no-forms] [--no-pragmas]
#
# Builds a Release binary in build-bench, writes large data folders with the
# sample-data generator (kept in build-bench/bench-data and reused until the
# day changes), then measures:
#
#  - every tool through the command line (`velk-mcp call <tool>` with default
#    arguments, and again with `--since all` where the tool takes `since`)
#    against its floor: the statements the call ran, as recorded by a small
#    LD_PRELOAD trace (bench/trace_sql.c), with the duplicate condition cut
#    out, run by the sqlite3 shell. Both sides are whole processes writing to
#    /dev/null; each figure is the fastest of N alternating runs;
#  - start-up: `velk-mcp get_schema` on a tiny folder;
#  - server throughput: N `ping` and N/10 `tools/list` requests piped into one
#    server process;
#  - peak memory of raw_query returning one million rows against the size of
#    the JSON it prints (/usr/bin/time -v);
#  - plain-SQL texts of the duplicate condition (bench/dedup_forms.sh) and
#    read pragmas for an analytic connection (bench/pragmas.sh).
#
# Results go to build-bench/bench-results/<date-time>/: report.md (all tables),
# cases.tsv (raw figures), floors.sql (every floor statement of the run) and
# cases/ (per call: trace, statements with and without the condition, output).
#
# Full run: five years of 600 sessions a day in each index variant, and one
# year of 20,000 keystrokes and 30,000 mouse events a day. --quick: one year
# of sessions, 30 days of input, one run per figure, fewer requests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

quick=0
reps=3
regenerate=0
forms=1
pragmas=1
while (($#)); do
  case $1 in
    --quick) quick=1; shift ;;
    --reps) reps=$2; shift 2 ;;
    --regenerate) regenerate=1; shift ;;
    --no-forms) forms=0; shift ;;
    --no-pragmas) pragmas=0; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
  esac
done
if ((quick)); then
  reps=1 usage_days=365 input_days=30 requests=20000
else
  usage_days=1826 input_days=365 requests=100000
fi
keystrokes_per_day=20000 mouse_per_day=30000
# A run longer than this is taken once rather than $reps times.
long_us=3000000

# shellcheck source=common.sh
. "$here/common.sh"

# ---------------------------------------------------------------- build ----
build_release

# ----------------------------------------------------------------- data ----
generate_usage
input_dir=$data/input-${input_days}d
generate "$input_dir" --days "$input_days" --keystrokes-per-day "$keystrokes_per_day" \
  --mouse-events-per-day "$mouse_per_day" --seed 1
tiny_dir=$data/tiny
generate "$tiny_dir" --days 1 --sessions-per-day 10 --apps 5 --keystrokes-per-day 100 \
  --mouse-events-per-day 100 --seed 1

results=$build/bench-results/$(date +%Y%m%d-%H%M%S)
mkdir -p "$results/cases"
report=$results/report.md
tsv=$results/cases.tsv

# ---------------------------------------------------------------- tools ----
# Every tool's name and whether it reads `since`, from the server's own list.
mapfile -t catalog < <(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' |
  VELK_DATA_DIR=$tiny_dir "$bin" 2>/dev/null |
  jq -r '.result.tools[] | "\(.name) \(.inputSchema.properties | has("since"))"')
((${#catalog[@]} == 40)) || { echo "expected 40 tools, got ${#catalog[@]}" >&2; exit 1; }
input_tools=" get_cursor_heatmap get_top_typed_words get_top_typed_keys get_typing_intensity get_input_event_counts "

# Arguments a tool cannot do without.
top_app=$(most_used_app)
raw_sql='SELECT app_name, SUM(duration_seconds) AS seconds FROM usage GROUP BY app_name ORDER BY seconds DESC LIMIT 10'
required_args() {
  case $1 in
    get_app_detail) printf '%s\0' --app-name "$top_app" ;;
    raw_query) printf '%s\0' --sql "$raw_sql" ;;
  esac
}

secs() { awk -v u="$1" 'BEGIN { printf "%.3f", u / 1e6 }'; }

printf 'set\ttool\tmode\tdedup_conditions\tstatements\ttool_s\tfloor_s\tratio\tover_s\tsql_s\toutput_bytes\tstatus\n' >"$tsv"

# One tool call against one folder: trace it, derive its floor, time both.
# The traced call is the first timing of the tool (the trace costs a few
# microseconds a statement) and the floor's first run checks that it runs;
# calls longer than long_us are not repeated.
bench_case() {  # set-name folder tool mode
  local set=$1 dir=$2 tool=$3 mode=$4
  local args=()
  mapfile -d '' -t args < <(required_args "$tool")
  if [[ $mode == all ]]; then args+=(--since all); fi
  local base=$results/cases/$set/$tool.$mode
  mkdir -p "$(dirname "$base")"
  local db=$dir/dazizezere.db status=ok t0 t1 t2

  : >"$base.trace"
  t0=${EPOCHREALTIME/./}
  VELK_DATA_DIR=$dir VELK_BENCH_TRACE=$base.trace LD_PRELOAD=$shim \
    "$bin" call "$tool" "${args[@]}" >"$base.json" 2>"$base.err" || status=tool-failed
  t1=${EPOCHREALTIME/./}
  grep -v '^-- [0-9]*$' "$base.trace" >"$base.tool.sql"
  strip_dedup <"$base.tool.sql" >"$base.floor.sql"
  if grep -q velk_direct_twin "$base.floor.sql"; then status=floor-not-derived; fi
  sqlite3 -readonly -batch -bail "$db" <"$base.floor.sql" >/dev/null 2>"$base.floor.err" || status=floor-failed
  t2=${EPOCHREALTIME/./}
  local best_tool=$((t1 - t0)) best_floor=$((t2 - t1)) i
  for ((i = 1; i < reps && best_tool <= long_us; i++)); do
    t0=${EPOCHREALTIME/./}
    VELK_DATA_DIR=$dir "$bin" call "$tool" "${args[@]}" >/dev/null 2>&1 || true
    t1=${EPOCHREALTIME/./}
    sqlite3 -readonly -batch "$db" <"$base.floor.sql" >/dev/null 2>&1 || true
    t2=${EPOCHREALTIME/./}
    best_tool=$((t1 - t0 < best_tool ? t1 - t0 : best_tool))
    best_floor=$((t2 - t1 < best_floor ? t2 - t1 : best_floor))
  done

  local conditions statements sql_ns ratio over
  conditions=$( (grep -o 'velk_direct_twin(' "$base.tool.sql" || true) | wc -l)
  statements=$(grep -c '^-- [0-9]*$' "$base.trace" || true)
  sql_ns=$(awk '/^-- [0-9]+$/ { s += $2 } END { printf "%.0f", s }' "$base.trace")
  ratio=$(awk -v a="$best_tool" -v b="$best_floor" 'BEGIN { printf "%.2f", a / b }')
  over=$(awk -v a="$best_tool" -v b="$best_floor" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$tool" "$mode" "$conditions" "$statements" \
    "$(secs "$best_tool")" "$(secs "$best_floor")" "$ratio" "$over" "$(secs $((sql_ns / 1000)))" \
    "$(wc -c <"$base.json")" "$status" >>"$tsv"
  {
    echo "-- $tool ($([[ $mode == all ]] && echo '--since all' || echo 'default arguments')) on $set"
    cat "$base.floor.sql"
  } >>"$results/floors.sql"
}

for v in "${variants[@]}"; do
  say "tools against usage-${usage_days}d-$v"
  for entry in "${catalog[@]}"; do
    read -r tool takes_since <<<"$entry"
    # The input tools read only input-tracking.db, which these folders lack
    # (they fail with prepareFailed, as designed); they run on their own below.
    if [[ $input_tools == *" $tool "* ]]; then continue; fi
    bench_case "$v" "$data/usage-${usage_days}d-$v" "$tool" default
    if [[ $takes_since == true ]]; then bench_case "$v" "$data/usage-${usage_days}d-$v" "$tool" all; fi
  done
done
say "input tools against input-${input_days}d"
for entry in "${catalog[@]}"; do
  read -r tool takes_since <<<"$entry"
  [[ $input_tools == *" $tool "* ]] || continue
  bench_case input "$input_dir" "$tool" default
  bench_case input "$input_dir" "$tool" all
done

# -------------------------------------------------------------- start-up ----
# Beside velk-mcp: empty programs, to show what starting any process and
# loading the same shared libraries costs on this machine.
say "start-up"
echo 'int main(void) { return 0; }' >"$build/bench/empty.c"
cc -O2 -o "$build/bench/empty-c" "$build/bench/empty.c"
cc -O2 -o "$build/bench/empty-libs" "$build/bench/empty.c" -Wl,--no-as-needed \
  $(ldd "$bin" | awk '$1 ~ /^lib/ && $1 !~ /^lib(c|m|gcc_s)\.so/ { sub(/^lib/, "-l:lib", $1); print $1 }')
startup_runs=$((quick ? 30 : 200))
startup_run() {  # index into startup_names
  case $1 in
    0) "$build/bench/empty-c" ;;
    1) "$build/bench/empty-libs" ;;
    2) "$bin" help ;;
    3) VELK_DATA_DIR=$tiny_dir "$bin" get_schema ;;
  esac
}
startup_names=("empty C program" "empty program linked with velk-mcp's libraries ($(ldd "$bin" | awk '$1 ~ /^lib/ { printf "%s%s", sep, $1; sep = ", " }'))" '`velk-mcp help` (no data access)' '`velk-mcp get_schema`, tiny folder')
declare -A startup_times=()
for ((i = 0; i < startup_runs; i++)); do
  for c in "${!startup_names[@]}"; do
    t0=${EPOCHREALTIME/./}
    startup_run "$c" >/dev/null
    t1=${EPOCHREALTIME/./}
    startup_times[$c]+="$((t1 - t0)) "
  done
done
# "min median" in milliseconds of a list of microsecond figures
min_median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f %.2f", a[1] / 1000, a[int((NR + 1) / 2)] / 1000 }'; }

# ------------------------------------------------------------ throughput ----
say "server throughput"
throughput() {  # method count
  local file=$results/requests-${1//\//-}.jsonl requests=$2
  awk -v n="$requests" -v m="$1" 'BEGIN {
    print "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2024-11-05\",\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}"
    for (i = 1; i <= n; i++) printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"%s\"}\n", i, m
  }' >"$file"
  local t0 t1 lines
  t0=${EPOCHREALTIME/./}
  lines=$(VELK_DATA_DIR=$tiny_dir "$bin" <"$file" 2>/dev/null | wc -l)
  t1=${EPOCHREALTIME/./}
  rm -f "$file"
  ((lines == requests + 1)) || { echo "$1: $lines responses to $((requests + 1)) requests" >&2; }
  awk -v n="$requests" -v u=$((t1 - t0)) 'BEGIN { printf "%.0f", n / (u / 1e6) }'
}
# A tools/list answer is some 20 kB, so fewer of them.
list_requests=$((requests / 10))
ping_rate=$(throughput ping "$requests")
list_rate=$(throughput tools/list "$list_requests")

# ---------------------------------------------------------------- memory ----
# Peak resident memory of one raw_query call against the size of the JSON it
# writes: through the command line (the printed result) and through the
# server (the response line, where the result is a string inside the reply).
say "raw_query memory"
memory_folder=$data/usage-${usage_days}d-start_time
memory() {  # cli|server sql -> "rows json_bytes max_rss_kb"
  local out=$results/raw-query.out
  if [[ $1 == cli ]]; then
    VELK_DATA_DIR=$memory_folder /usr/bin/time -v -o "$results/time-v.txt" "$bin" sql "$2" >"$out"
  else
    jq -nc --arg sql "$2" '{jsonrpc: "2.0", id: 1, method: "tools/call", params: {name: "raw_query", arguments: {sql: $sql}}}' |
      VELK_DATA_DIR=$memory_folder /usr/bin/time -v -o "$results/time-v.txt" "$bin" >"$out" 2>/dev/null
  fi
  local rss_kb bytes rows
  rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$results/time-v.txt")
  bytes=$(wc -c <"$out")
  if [[ $1 == cli ]]; then rows=$(jq '.row_count' "$out"); else rows=$(jq -r '.result.content[0].text' "$out" | jq '.row_count'); fi
  rm -f "$out"
  echo "$rows $bytes $rss_kb"
}
memory_sql=('SELECT * FROM usage LIMIT 1000000' 'SELECT id, duration_seconds FROM usage LIMIT 1000000')
memory_rows=()
for sql in "${memory_sql[@]}"; do
  for way in cli server; do memory_rows+=("$way|$sql|$(memory "$way" "$sql")"); done
done

# -------------------------------------------------- duplicate condition ----
if ((forms)); then
  say "duplicate-condition candidates"
  form_args=(--reps "$((reps < 2 ? reps : 2))")
  if ((quick)); then form_args+=(--quick); fi
  for v in "${variants[@]}"; do form_args+=("$data/usage-${usage_days}d-$v"); done
  "$here/dedup_forms.sh" "$results/dedup-forms.md" "${form_args[@]}" >/dev/null
fi

# ---------------------------------------------------------------- pragmas ----
if ((pragmas)); then
  say "read pragmas"
  "$here/pragmas.sh" "$results" start_time "$data/usage-${usage_days}d-start_time" \
    --reps "$((reps < 2 ? reps : 2))" >"$results/pragmas.md"
fi

# ----------------------------------------------------------------- report ----
say "writing $report"
{
  echo "# Benchmark run $(date '+%Y-%m-%d %H:%M %Z')"
  echo
  echo "- Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory"
  echo "- Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- SQLite: library $(sqlite3 :memory: 'SELECT sqlite_version()'), shell $(sqlite3 --version | cut -d' ' -f1)"
  echo "- Commit: $commit"
  echo "- Command: bench/run.sh $([[ $quick == 1 ]] && echo --quick) (figures: fastest of $reps runs; runs over $((long_us / 1000000)) s taken once)"
  echo "- Usage history: $usage_days days, $sessions_per_day sessions a day, $(sqlite3 -readonly "$data/usage-${usage_days}d-none/dazizezere.db" 'SELECT COUNT(*) FROM usage') rows"
  echo "- Input history: $input_days days, $keystrokes_per_day keystrokes and $mouse_per_day mouse events a day"
  echo
  echo "## Tools against their floors"
  echo
  echo "Targets: ratio at most 1.5 and at most 1 s over the floor."
  echo
  for set in "${variants[@]}" input; do
    echo "### ${set/input/input tracking (index variant of the generator: start_time)}"
    echo
    echo "| tool | arguments | conditions | tool s | floor s | ratio | over s | SQL in tool s | verdict |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|---|"
    awk -F'\t' -v s="$set" '
      NR > 1 && $1 == s {
        verdict = ($8 <= 1.5 && $9 <= 1.0) ? "ok" : "MISS"
        if ($12 != "ok") verdict = $12
        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $2, ($3 == "all" ? "--since all" : "defaults"), $4, $6, $7, $8, $9, $10, verdict
      }' "$tsv"
    awk -F'\t' -v s="$set" '
      NR > 1 && $1 == s { n++; if (!($8 <= 1.5 && $9 <= 1.0)) m++ }
      END { printf "\n%d of %d calls miss a target.\n\n", m, n }' "$tsv"
  done
  echo "## Start-up, throughput, memory"
  echo
  echo "| measure | figure | target |"
  echo "|---|---:|---|"
  for c in "${!startup_names[@]}"; do
    read -r lo mid <<<"$(min_median "${startup_times[$c]}")"
    echo "| start-up: ${startup_names[$c]}: min / median of $startup_runs | $lo / $mid ms | $([[ $c == 3 ]] && echo '< 10 ms') |"
  done
  echo "| \`ping\`, $requests requests in one server process | $ping_rate requests/s | >= 50,000/s |"
  echo "| \`tools/list\`, $list_requests requests in one server process | $list_rate requests/s | |"
  for m in "${memory_rows[@]}"; do
    IFS='|' read -r way sql figures <<<"$m"
    read -r rows bytes rss <<<"$figures"
    echo "| raw_query through the $([[ $way == cli ]] && echo 'command line' || echo 'server'), \`$sql\`: $rows rows, JSON $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }'), peak RSS $(awk -v k="$rss" 'BEGIN { printf "%.1f MB", k * 1024 / 1e6 }') | $(awk -v k="$rss" -v b="$bytes" 'BEGIN { printf "%.2f", k * 1024 / b }') x JSON | <= 3 x JSON |"
  done
  echo
  if ((forms)); then
    echo "## Duplicate-condition candidates (seconds, fastest of $((reps < 2 ? reps : 2)); 'same rows' compares every candidate with in_app_start)"
    echo
    cat "$results/dedup-forms.md"
    echo
  fi
  if ((pragmas)); then
    echo "## Read pragmas"
    echo
    cat "$results/pragmas.md"
  fi
} >"$report"
say "done: $report"
