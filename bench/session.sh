#!/usr/bin/env bash
# Server-mode benchmark of velk-mcp: one server process answers a scripted
# assistant session, as a client keeps one server for a conversation.
#
#   bench/session.sh [--reps N] [--variants "none start_time full"] [--no-writer] [--regenerate]
#
# On each five-year history of bench/run.sh (built and generated the same
# way, in build-bench), the session's 20 calls mix 7d, 30d, this_week and
# all, with repeats. Each call is timed inside the one process
# (bench/session.pl) against its floor: the statements it ran, recorded by
# bench/trace_sql.c, without the duplicate condition, replayed call by call
# by one sqlite3 shell, which keeps its connection for the whole session in
# the same way. Each figure is the fastest of N sessions (default 2), server
# and shell taking turns. Then the session once more on a copy of the
# folder while a writer appends a session to it every 10 s.
#
# Figures are CPU seconds of the process (user + system, from
# /proc/PID/task/*/schedstat), with wall seconds beside them: on a machine
# shared with other work the wall time of a call moves with that work, its
# CPU time far less. Targets: after the first call, every call within
# 1.2 x its floor or 20 ms over it; the session within 1.3 x the sum of its
# floors, with the writer within 1.6 x. Peak resident memory is the
# server's high-water mark.
#
# Results go to build-bench/bench-results/session-<date-time>/: report.md,
# calls.jsonl (the session), and per variant the recorded statements
# (<variant>/call-N.tool.sql, .floor.sql) and the raw timings.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
reps=2
writer=1
regenerate=0
only=""
while (($#)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --variants) only=$2; shift 2 ;;
    --no-writer) writer=0; shift ;;
    --regenerate) regenerate=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
  esac
done

# shellcheck source=common.sh
. "$here/common.sh"
usage_days=1826
build_release
generate_usage
if [[ -n $only ]]; then read -r -a variants <<<"$only"; fi

results=$build/bench-results/session-$(date +%Y%m%d-%H%M%S)
mkdir -p "$results"

# ------------------------------------------------------------- session ----
top_app=$(sqlite3 -readonly "$data/usage-${usage_days}d-none/dazizezere.db" \
  "SELECT app_name FROM usage GROUP BY app_name ORDER BY SUM(duration_seconds) DESC LIMIT 1")
session=(
  'get_top_apps {"since":"7d"}'
  'get_daily_trend {"since":"30d"}'
  'get_range_totals {"since":"all"}'
  'get_top_categories {"since":"this_week"}'
  'get_usage_streaks {}'
  "get_app_detail $(jq -nc --arg a "$top_app" '{app_name: $a, since: "7d"}')"
  'get_top_apps {"since":"all"}'
  'get_hourly_distribution {"since":"30d"}'
  'get_sessions {"since":"7d"}'
  'compare_periods {}'
  'get_new_apps {}'
  'get_weekday_breakdown {"since":"all"}'
  'get_top_apps {"since":"7d"}'
  'get_focus_blocks {"since":"this_week"}'
  'get_context_switches {"since":"30d"}'
  'get_new_apps {"since":"all"}'
  'get_range_totals {"since":"all"}'
  'get_daily_trend {"since":"7d"}'
  'get_top_categories {"since":"all"}'
  'get_top_apps {"since":"this_week"}'
)
calls=$results/calls.jsonl
: >"$calls"
for i in "${!session[@]}"; do
  read -r tool args <<<"${session[$i]}"
  jq -nc --argjson id "$((i + 1))" --arg t "$tool" --argjson a "$args" \
    '{jsonrpc: "2.0", id: $id, method: "tools/call", params: {name: $t, arguments: $a}}' >>"$calls"
done

# A session against a folder: session.pl's figures in OUT.
serve() {  # folder out [trace]
  local dir=$1 out=$2 trace=${3:-}
  if [[ -n $trace ]]; then
    : >"$trace"
    VELK_DATA_DIR=$dir VELK_BENCH_TRACE=$trace LD_PRELOAD=$shim \
      perl "$here/session.pl" server "$calls" "$out" "$trace" -- "$bin" 2>/dev/null
  else
    VELK_DATA_DIR=$dir perl "$here/session.pl" server "$calls" "$out" -- "$bin" 2>/dev/null
  fi
}
floors() {  # folder floors.sql out
  perl "$here/session.pl" shell "$2" "$3" -- stdbuf -oL sqlite3 -readonly -batch "$1/dazizezere.db" >/dev/null 2>&1
}

# The writer: a tracker appending a session every 10 s, through one
# connection kept open, as the tracker keeps its own.
start_writer() {  # database
  {
    echo ".timeout 30000"
    while :; do
      echo "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, source_timestamp, device_id," \
        "metadata_hash) VALUES ('com.apple.Safari', 30, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'), 'app_usage'," \
        "strftime('%s', 'now') - 978307200, 'BENCH', 'direct_observation');"
      sleep 10
    done
  } | sqlite3 "$1" >/dev/null 2>&1 &
  writer_pid=$!
}

# Fastest of the runs per call, as "wall cpu" lines, and each run's totals.
fastest() {  # files...
  awk '$1 != "peak_rss_kb" {
         if (!($1 in w) || $2 < w[$1]) w[$1] = $2
         if (!($1 in c) || $3 < c[$1]) c[$1] = $3
         if ($1 > n) n = $1
       }
       END { for (i = 1; i <= n; i++) printf "%.6f %.6f\n", w[i], c[i] }' "$@"
}
total() {  # file -> "wall cpu wait"
  awk '$1 != "peak_rss_kb" { w += $2; c += $3; q += $4 } END { printf "%.3f %.3f %.3f", w, c, q }' "$1"
}
peak() { awk '$1 == "peak_rss_kb" { printf "%.1f", $2 / 1024 }' "$1"; }

report=$results/report.md
{
  echo "# Server session benchmark $(date '+%Y-%m-%d %H:%M %Z')"
  echo
  echo "- Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- SQLite: library $(sqlite3 :memory: 'SELECT sqlite_version()'), shell $(sqlite3 --version | cut -d' ' -f1)"
  echo "- Commit: $commit"
  echo "- Command: bench/session.sh --reps $reps (figures: fastest of $reps sessions; CPU seconds, wall seconds in brackets)"
  echo "- Usage history: $usage_days days, $sessions_per_day sessions a day, $(sqlite3 -readonly "$data/usage-${usage_days}d-none/dazizezere.db" 'SELECT COUNT(*) FROM usage') rows"
  echo
} >"$report"

for v in "${variants[@]}"; do
  dir=$data/usage-${usage_days}d-$v
  out=$results/$v
  mkdir -p "$out"
  say "session on usage-${usage_days}d-$v"

  # The statements of each call, cut out of the trace by the byte ranges
  # the driver noted, with and without the duplicate condition.
  serve "$dir" "$out/traced.txt" "$out/trace.sql"
  floor_sql=$out/floors.sql
  : >"$floor_sql"
  while read -r i _ _ _ bytes from to; do
    [[ $i == peak_rss_kb ]] && continue
    perl -e 'open(my $f, "<", $ARGV[0]) or die; seek($f, $ARGV[1], 0); read($f, my $s, $ARGV[2] - $ARGV[1]); print $s' \
      "$out/trace.sql" "$from" "$to" | { grep -v '^-- [0-9]*$' || true; } >"$out/call-$i.tool.sql"
    strip_dedup <"$out/call-$i.tool.sql" >"$out/call-$i.floor.sql"
    { echo "-- call $i"; cat "$out/call-$i.floor.sql"; } >>"$floor_sql"
  done <"$out/traced.txt"
  if grep -q velk_direct_twin "$floor_sql"; then echo "floor not derived for $v" >&2; exit 1; fi

  runs=() floor_runs=()
  for ((r = 1; r <= reps; r++)); do
    serve "$dir" "$out/server-$r.txt"
    floors "$dir" "$floor_sql" "$out/floor-$r.txt"
    runs+=("$out/server-$r.txt") floor_runs+=("$out/floor-$r.txt")
  done
  fastest "${runs[@]}" >"$out/server.best"
  fastest "${floor_runs[@]}" >"$out/floor.best"

  if ((writer)); then
    say "session on a copy of usage-${usage_days}d-$v, with a writer"
    copy=$data/writer-copy
    rm -rf "$copy"
    cp -r "$dir" "$copy"
    start_writer "$copy/dazizezere.db"
    sleep 1
    serve "$copy" "$out/writer.txt"
    kill "$writer_pid" 2>/dev/null || true
    wait "$writer_pid" 2>/dev/null || true
    writes=$(sqlite3 -readonly "$copy/dazizezere.db" "SELECT COUNT(*) FROM usage WHERE device_id = 'BENCH'")
    rm -rf "$copy"
  fi

  # One line per call: index tool arguments conditions tool_wall tool_cpu floor_wall floor_cpu
  paste -d' ' "$out/server.best" "$out/floor.best" | awk '{ print NR, $0 }' >"$out/calls.tsv"
  {
    echo "## $v"
    echo
    echo "| # | call | conditions | tool s | floor s | ratio | over s | verdict |"
    echo "|---:|---|---:|---:|---:|---:|---:|---|"
    while read -r i tw tc fw fc; do
      conditions=$( (grep -o 'velk_direct_twin(' "$out/call-$i.tool.sql" || true) | wc -l)
      awk -v i="$i" -v call="${session[$((i - 1))]}" -v n="$conditions" -v tw="$tw" -v tc="$tc" -v fw="$fw" -v fc="$fc" 'BEGIN {
        ok = (tc <= 1.2 * fc) || (fc < 0.1 && tc <= fc + 0.02)
        verdict = i == 1 ? "first call" : (ok ? "ok" : "MISS")
        printf "| %d | `%s` | %d | %.3f (%.3f) | %.3f (%.3f) | %.2f | %.3f | %s |\n", i, call, n, tc, tw, fc, fw, tc / fc, tc - fc, verdict
      }'
    done <"$out/calls.tsv"
    echo
    read -r bw bc <<<"$(awk '{ w += $1; c += $2 } END { print w, c }' "$out/server.best")"
    read -r fw fc <<<"$(awk '{ w += $1; c += $2 } END { print w, c }' "$out/floor.best")"
    misses=$(awk 'NR > 1 { if (!(($2 <= 1.2 * $4) || ($4 < 0.1 && $2 <= $4 + 0.02))) m++ } END { print m + 0 }' \
      <(paste -d' ' <(awk '{ print $1, $2 }' "$out/server.best") <(awk '{ print $1, $2 }' "$out/floor.best")))
    echo "- Calls after the first that miss: $misses of $((${#session[@]} - 1))."
    echo "- Session (sum of each call's fastest): $(printf '%.2f' "$bc") s CPU ($(printf '%.2f' "$bw") s wall) against floors of $(printf '%.2f' "$fc") s CPU ($(printf '%.2f' "$fw") s wall): $(awk -v a="$bc" -v b="$fc" 'BEGIN { printf "%.2f", a / b }') x (target 1.3)."
    for f in "${runs[@]}"; do
      read -r w c q <<<"$(total "$f")"
      echo "- Session run $(basename "$f" .txt): $c s CPU, $w s wall, $q s waiting for a processor; peak RSS $(peak "$f") MB."
    done
    for f in "${floor_runs[@]}"; do
      read -r w c q <<<"$(total "$f")"
      echo "- Floor run $(basename "$f" .txt): $c s CPU, $w s wall, $q s waiting for a processor; the shell's peak RSS $(peak "$f") MB."
    done
    if ((writer)); then
      read -r w c q <<<"$(total "$out/writer.txt")"
      echo "- With the writer ($writes sessions appended during the run): $c s CPU, $w s wall, $q s waiting: $(awk -v a="$c" -v b="$fc" 'BEGIN { printf "%.2f", a / b }') x the floors (target 1.6); peak RSS $(peak "$out/writer.txt") MB."
      echo "  Per call (CPU s): $(awk '$1 != "peak_rss_kb" { printf "%s%d: %.3f", sep, $1, $3; sep = ", " }' "$out/writer.txt")."
    fi
    echo
  } >>"$report"
done
say "done: $report"
