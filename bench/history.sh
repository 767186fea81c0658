#!/usr/bin/env bash
# Whole-history calls: every tool over `--since all`, cold from the command
# line and warm in the server, on the five-year histories of bench/run.sh,
# and `velk-mcp report` over 30 days and a year.
#
#   bench/history.sh [--reps N] [--variants "none start_time full"] [--tools "a b"]
#                    [--no-floors] [--no-report] [--bin PATH]
#
# Cold: one `velk-mcp call TOOL --since all` process per figure (nothing
# kept between calls; the files are in the page cache), against its floor:
# the statements the call ran with the duplicate condition cut out, run by
# the sqlite3 shell (as in bench/run.sh). Warm: one server process answers
# every tool twice in a row; the figure is the second answer, timed by
# bench/session.pl from writing the request to reading the whole answer.
# Input tools run on the one-year input history. Report: `velk-mcp report
# --since 30d|365d -o FILE` with VELK_REPORT_CONNECTIONS set to 1, 2 and
# unset (one connection per core, bounded). Figures are the fastest of N
# runs (default 3); wall seconds, CPU seconds in brackets. Writes
# build-bench/bench-results/history-<date-time>.md and .tsv.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
reps=3
regenerate=0
only=""
tools_only=""
floors=1
reports=1
bin_override=""
while (($#)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --variants) only=$2; shift 2 ;;
    --tools) tools_only=" $2 "; shift 2 ;;
    --no-floors) floors=0; shift ;;
    --no-report) reports=0; shift ;;
    --bin) bin_override=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
  esac
done

# shellcheck source=common.sh
. "$here/common.sh"
usage_days=1826 input_days=365
build_release
if [[ -n $bin_override ]]; then bin=$(cd "$(dirname "$bin_override")" && pwd)/$(basename "$bin_override"); fi
generate_usage
input_dir=$data/input-${input_days}d
generate "$input_dir" --days "$input_days" --keystrokes-per-day 20000 --mouse-events-per-day 30000 --seed 1
if [[ -n $only ]]; then read -r -a variants <<<"$only"; fi

out=$build/bench-results/history-$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"
tsv=$out.tsv
printf 'set\ttool\tcold_wall\tcold_cpu\tfloor_wall\twarm_wall\twarm_cpu\n' >"$tsv"

mapfile -t catalog < <(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' |
  VELK_DATA_DIR=$input_dir "$bin" 2>/dev/null |
  jq -r '.result.tools[] | "\(.name) \(.inputSchema.properties | has("since"))"')
input_tools=" get_cursor_heatmap get_top_typed_words get_top_typed_keys get_typing_intensity get_input_event_counts "
top_app=$(most_used_app)
raw_sql='SELECT app_name, SUM(duration_seconds) AS seconds FROM usage GROUP BY app_name ORDER BY seconds DESC LIMIT 10'

# The words of one call: the tool, what it cannot do without, --since all.
call_words() {  # tool takes_since
  local w=("$1")
  case $1 in
    get_app_detail) w+=(--app-name "$top_app") ;;
    raw_query) w+=(--sql "$raw_sql") ;;
  esac
  if [[ $2 == true ]]; then w+=(--since all); fi
  printf '%s\0' "${w[@]}"
}
# The same as a tools/call request.
call_json() {  # id tool takes_since
  local a='{}'
  case $2 in
    get_app_detail) a=$(jq -nc --arg v "$top_app" '{app_name: $v}') ;;
    raw_query) a=$(jq -nc --arg v "$raw_sql" '{sql: $v}') ;;
  esac
  if [[ $3 == true ]]; then a=$(jq -c '. + {since: "all"}' <<<"$a"); fi
  jq -nc --argjson id "$1" --arg name "$2" --argjson a "$a" \
    '{jsonrpc: "2.0", id: $id, method: "tools/call", params: {name: $name, arguments: $a}}'
}

timed() {  # "wall cpu" of one command, output dropped
  local t0 t1
  t0=${EPOCHREALTIME/./}
  /usr/bin/time -f '%U %S' -o "$out/time.txt" "$@" >/dev/null 2>&1 || true
  t1=${EPOCHREALTIME/./}
  awk -v u=$((t1 - t0)) '{ printf "%.3f %.3f", u / 1e6, $1 + $2 }' "$out/time.txt"
}
lower() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); if (a == "" || y[1] < x[1]) print b; else print a }'; }

run_set() {  # set-name folder
  local set=$1 dir=$2 entry tool takes_since id=1
  local calls=$out/$set.calls
  : >"$calls"
  local names=()
  for entry in "${catalog[@]}"; do
    read -r tool takes_since <<<"$entry"
    if [[ $set == input && $input_tools != *" $tool "* ]]; then continue; fi
    if [[ $set != input && $input_tools == *" $tool "* ]]; then continue; fi
    if [[ -n $tools_only && $tools_only != *" $tool "* ]]; then continue; fi
    names+=("$tool $takes_since")
    call_json $((id++)) "$tool" "$takes_since" >>"$calls"
    call_json $((id++)) "$tool" "$takes_since" >>"$calls"
  done
  # Warm: fastest second answer over the sessions.
  local -A warm=()
  local r
  for ((r = 0; r < reps; r++)); do
    VELK_DATA_DIR=$dir perl "$here/session.pl" "$calls" "$out/$set.session" -- "$bin" >/dev/null 2>&1
    local i=0 line
    while read -r line; do
      read -r index wall cpu _ <<<"$line"
      [[ $index =~ ^[0-9]+$ ]] || continue
      if ((index % 2 == 0)); then
        local key=$((index / 2 - 1))
        warm[$key]=$(lower "${warm[$key]:-}" "$wall $cpu")
      fi
    done <"$out/$set.session"
  done
  local k=0
  for entry in "${names[@]}"; do
    read -r tool takes_since <<<"$entry"
    local words=()
    mapfile -d '' -t words < <(call_words "$tool" "$takes_since")
    say "$set: ${words[*]}"
    local cold="" floor="-" i
    for ((i = 0; i < reps; i++)); do cold=$(lower "$cold" "$(VELK_DATA_DIR=$dir timed "$bin" call "${words[@]}")"); done
    if ((floors)); then
      : >"$out/trace.sql"
      VELK_DATA_DIR=$dir VELK_BENCH_TRACE=$out/trace.sql LD_PRELOAD=$shim "$bin" call "${words[@]}" >/dev/null 2>&1 || true
      grep -v '^-- [0-9]*$' "$out/trace.sql" | strip_dedup >"$out/floor.sql"
      local f=""
      for ((i = 0; i < reps; i++)); do f=$(lower "$f" "$(timed sqlite3 -readonly -batch "$dir/dazizezere.db" ".read $out/floor.sql")"); done
      floor=${f%% *}
    fi
    read -r cw cc <<<"$cold"
    read -r ww wc <<<"${warm[$k]:-- -}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$tool" "$cw" "$cc" "$floor" "$ww" "$wc" >>"$tsv"
    k=$((k + 1))
  done
}

for v in "${variants[@]}"; do run_set "$v" "$data/usage-${usage_days}d-$v"; done
if [[ -z $only || $only == *input* ]]; then run_set input "$input_dir"; fi

report_rows=()
if ((reports)); then
  for v in "${variants[@]}"; do
    for since in 30d 365d; do
      for n in 1 2 ""; do
        say "report $since on $v, connections ${n:-default}"
        best=""
        for ((i = 0; i < reps; i++)); do
          best=$(lower "$best" "$(VELK_REPORT_CONNECTIONS=$n VELK_DATA_DIR=$data/usage-${usage_days}d-$v timed "$bin" report --since "$since" -o "$out/report.html")")
        done
        report_rows+=("$v|$since|${n:-default ($(nproc) cores)}|$best")
      done
    done
  done
fi

{
  echo "# Whole-history calls, $(date '+%Y-%m-%d %H:%M %Z')"
  echo
  echo "- Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- Commit: $commit; fastest of $reps runs"
  echo
  echo "| history | tool | cold s (CPU) | floor s | cold / floor | warm s (CPU) |"
  echo "|---|---|---:|---:|---:|---:|"
  awk -F'\t' 'NR > 1 {
    ratio = ($5 == "-" || $5 == 0) ? "-" : sprintf("%.2f", $3 / $5)
    printf "| %s | %s | %s (%s) | %s | %s | %s (%s) |\n", $1, $2, $3, $4, $5, ratio, $6, $7
  }' "$tsv"
  if ((${#report_rows[@]})); then
    echo
    echo "| history | report | connections | wall s (CPU) |"
    echo "|---|---|---|---:|"
    for row in "${report_rows[@]}"; do
      IFS='|' read -r v since n fig <<<"$row"
      read -r w c <<<"$fig"
      echo "| $v | $since | $n | $w ($c) |"
    done
  fi
} >"$out.md"
rm -f "$out/time.txt"
say "done: $out.md"
