#!/usr/bin/env bash
# Server-mode benchmark of velk-mcp: one server process answers a scripted
# assistant session, as a client keeps one server for a conversation.
#
#   bench/session.sh [--reps N] [--pause S] [--variants "none start_time full"] [--no-writer] [--regenerate]
#
# On each five-year history of bench/run.sh (built and generated the same
# way, in build-bench), the session's 20 calls mix 7d, 30d, this_week and
# all, with repeats. Each call is timed inside the one process
# (bench/session.pl) against its floor: the statements it ran, recorded by
# bench/trace_sql.c, without the duplicate condition, replayed by one sqlite3
# shell, which keeps its connection for the whole session in the same way.
# Server and shell take turns call by call, so that both sides of a call
# meet the same load. Each figure is the fastest of N sessions (default 2).
# Then the session once more on a copy of the folder while a writer appends
# a session to it every 10 s. With --pause S the driver waits S seconds
# before each call, as an assistant does while it reads and thinks (the
# server may prepare for the next call meanwhile; that CPU time is reported
# apart, as "between calls"); the default, 0, sends each call as soon as the
# last is answered.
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
pause=0
writer=1
regenerate=0
only=""
while (($#)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --pause) pause=$2; shift 2 ;;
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

results=$build/bench-results/session-$(date +%Y%m%d-%H%M%S)-pause$pause
mkdir -p "$results"

# ------------------------------------------------------------- session ----
top_app=$(most_used_app)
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

# The traced session: session.pl's figures in OUT, the statements in TRACE.
traced() {  # folder out trace
  : >"$3"
  VELK_DATA_DIR=$1 VELK_BENCH_TRACE=$3 LD_PRELOAD=$shim \
    perl "$here/session.pl" "$calls" "$2" --trace "$3" -- "$bin" 2>/dev/null
}
# A timed session, the server and the shell with the floors taking turns.
# The shell waits for a writer's lock as velk-mcp does (5 s).
paired() {  # folder floors.sql out
  VELK_DATA_DIR=$1 perl "$here/session.pl" "$calls" "$3" --pause "$pause" --floors "$2" -- "$bin" -- \
    stdbuf -oL sqlite3 -readonly -batch -cmd '.timeout 5000' "$1/dazizezere.db" 2>/dev/null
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

# Per call, the fastest of the runs on each side: "wall cpu floor_wall floor_cpu".
fastest() {  # files...
  awk '$1 ~ /^[0-9]+$/ {
         i = $1; if (i > n) n = i
         if (!(i in w) || $2 < w[i]) w[i] = $2
         if (!(i in c) || $3 < c[i]) c[i] = $3
         if (!(i in fw) || $8 < fw[i]) fw[i] = $8
         if (!(i in fc) || $9 < fc[i]) fc[i] = $9
       }
       END { for (i = 1; i <= n; i++) printf "%.6f %.6f %.6f %.6f\n", w[i], c[i], fw[i], fc[i] }' "$@"
}
# A run's totals, server then shell: "cpu wall wait floor_cpu floor_wall floor_wait".
total() {
  awk '$1 ~ /^[0-9]+$/ { c += $3; w += $2; q += $4; fc += $9; fw += $8; fq += $10 }
       END { printf "%.2f %.2f %.2f %.2f %.2f %.2f", c, w, q, fc, fw, fq }' "$1"
}
# What the server did between calls: its CPU time outside the calls' figures.
between() { awk '$1 ~ /^[0-9]+$/ { c += $3 } $1 == "server_cpu" { t = $2 } END { printf "%.2f", (t > c ? t - c : 0) }' "$1"; }
peak() { awk '$1 == "peak_rss_kb" { p = $2 } $1 == "rss_kb" { r = $2 } END { printf "%.1f MB, %.1f MB at the end", p / 1024, r / 1024 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# One line about a run: its totals against its floors.
describe() {  # file
  local c w q fc fw fq
  read -r c w q fc fw fq <<<"$(total "$1")"
  echo "$c s CPU ($w s wall, $q s waiting for a processor) against floors of $fc s CPU ($fw s wall, $fq s waiting): $(ratio "$c" "$fc") x; between calls the server used $(between "$1") s CPU; server's peak RSS $(peak "$1")"
}

report=$results/report.md
{
  echo "# Server session benchmark $(date '+%Y-%m-%d %H:%M %Z')"
  echo
  echo "- Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) memory; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- SQLite: library $(sqlite3 :memory: 'SELECT sqlite_version()'), shell $(sqlite3 --version | cut -d' ' -f1)"
  echo "- Commit: $commit"
  echo "- Command: bench/session.sh --reps $reps --pause $pause (figures: fastest of $reps sessions, server and floors taking turns call by call; CPU seconds, wall seconds in brackets)"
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
  traced "$dir" "$out/traced.txt" "$out/trace.sql"
  floor_sql=$out/floors.sql
  : >"$floor_sql"
  # What the server runs between calls to prepare the next (it reads the
  # set ahead) is no statement of a call: left out.
  while read -r i _ _ _ _ from to; do
    [[ $i =~ ^[0-9]+$ ]] || continue
    perl -e 'open(my $f, "<", $ARGV[0]) or die; seek($f, $ARGV[1], 0); read($f, my $s, $ARGV[2] - $ARGV[1]);
             print grep { !/PRAGMA main\.data_version|pragma_index_list|SELECT max\(rowid\) FROM usage|IS TRUE, app_name, start_time\s+FROM usage/ }
               split(/(?=^-- \d+$)/m, $s)' \
      "$out/trace.sql" "$from" "$to" | { grep -v '^-- [0-9]*$' || true; } >"$out/call-$i.tool.sql"
    strip_dedup <"$out/call-$i.tool.sql" >"$out/call-$i.floor.sql"
    { echo "-- call $i"; cat "$out/call-$i.floor.sql"; } >>"$floor_sql"
  done <"$out/traced.txt"
  if grep -q velk_direct_twin "$floor_sql"; then echo "floor not derived for $v" >&2; exit 1; fi

  runs=()
  for ((r = 1; r <= reps; r++)); do
    paired "$dir" "$floor_sql" "$out/run-$r.txt"
    runs+=("$out/run-$r.txt")
  done
  fastest "${runs[@]}" >"$out/best.txt"

  if ((writer)); then
    say "session on a copy of usage-${usage_days}d-$v, with a writer"
    copy=$data/writer-copy
    rm -rf "$copy"
    cp -r "$dir" "$copy"
    start_writer "$copy/dazizezere.db"
    sleep 1
    paired "$copy" "$floor_sql" "$out/writer.txt"
    kill "$writer_pid" 2>/dev/null || true
    wait "$writer_pid" 2>/dev/null || true
    writes=$(sqlite3 -readonly "$copy/dazizezere.db" "SELECT COUNT(*) FROM usage WHERE device_id = 'BENCH'")
    rm -rf "$copy"
  fi

  {
    echo "## $v"
    echo
    echo "| # | call | conditions | tool s | floor s | ratio | over s | verdict |"
    echo "|---:|---|---:|---:|---:|---:|---:|---|"
    i=0
    while read -r tw tc fw fc; do
      i=$((i + 1))
      conditions=$( (grep -o 'velk_direct_twin(' "$out/call-$i.tool.sql" || true) | wc -l)
      awk -v i="$i" -v call="${session[$((i - 1))]}" -v n="$conditions" -v tw="$tw" -v tc="$tc" -v fw="$fw" -v fc="$fc" 'BEGIN {
        ok = (tc <= 1.2 * fc) || (fc < 0.1 && tc <= fc + 0.02)
        verdict = i == 1 ? "first call" : (ok ? "ok" : "MISS")
        printf "| %d | `%s` | %d | %.3f (%.3f) | %.3f (%.3f) | %.2f | %.3f | %s |\n", i, call, n, tc, tw, fc, fw, tc / fc, tc - fc, verdict
      }'
    done <"$out/best.txt"
    echo
    misses=$(awk 'NR > 1 && !(($2 <= 1.2 * $4) || ($4 < 0.1 && $2 <= $4 + 0.02)) { m++ } END { print m + 0 }' "$out/best.txt")
    read -r bc fc <<<"$(awk '{ c += $2; f += $4 } END { print c, f }' "$out/best.txt")"
    echo "- Calls after the first that miss: $misses of $((${#session[@]} - 1))."
    echo "- Session, each call's fastest: $(printf '%.2f' "$bc") s CPU against floors of $(printf '%.2f' "$fc") s: $(ratio "$bc" "$fc") x (target 1.3)."
    for f in "${runs[@]}"; do
      echo "- Run $(basename "$f" .txt): $(describe "$f")."
    done
    if ((writer)); then
      echo "- With the writer ($writes sessions appended during the run; target 1.6 x): $(describe "$out/writer.txt")."
      echo "  Per call, CPU s against the floor: $(awk '$1 ~ /^[0-9]+$/ { printf "%s%d: %.3f / %.3f", sep, $1, $3, $9; sep = "; " }' "$out/writer.txt")."
    fi
    echo
  } >>"$report"
done
say "done: $report"
