#!/usr/bin/env bash
# Command-line calls through an earlier binary and the current one, taking
# turns, each against its floor: whether a change made any call slower.
#
#   bench/versus.sh OLD_BINARY [--reps N] [--variants "none start_time full"]
#
# OLD_BINARY is a velk-mcp built the same way from an earlier commit (for
# instance in a git worktree: cmake -DCMAKE_BUILD_TYPE=Release
# -DVELK_STATIC_RUNTIME=ON). The current one is built by bench/common.sh,
# and the histories are those of bench/run.sh. Every call is a whole process
# writing to /dev/null; the floor is the current binary's statements without
# the duplicate condition, run by the sqlite3 shell. Figures are the fastest
# of N runs (default 3) in CPU seconds (user + system, /usr/bin/time), wall
# seconds beside them. Writes build-bench/bench-results/versus-<date-time>.md.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
old=${1:?usage: versus.sh OLD_BINARY [--reps N] [--variants LIST]}
old=$(cd "$(dirname "$old")" && pwd)/$(basename "$old")
shift
reps=3
regenerate=0
only=""
while (($#)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --variants) only=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

# shellcheck source=common.sh
. "$here/common.sh"
usage_days=1826
build_release
generate_usage
if [[ -n $only ]]; then read -r -a variants <<<"$only"; fi
out=$build/bench-results/versus-$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"
top_app=$(most_used_app)
calls=(
  "get_range_totals" "get_range_totals --since all" "get_top_apps" "get_top_apps --since all"
  "get_sessions --since all" "get_daily_trend --since all" "get_app_detail --app-name $top_app"
  "compare_periods" "get_abandoned_apps" "get_new_apps" "get_new_apps --since all" "get_usage_streaks"
)

# "cpu wall" of one run
run() {  # folder command...
  local dir=$1
  shift
  VELK_DATA_DIR=$dir /usr/bin/time -f '%U %S %e' -o "$out/time.txt" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.3f %.3f", $1 + $2, $3 }' "$out/time.txt"
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); if (a == "" || y[1] < x[1]) print b; else print a }'; }

{
  echo "# Command line: $old against $commit, $(date '+%Y-%m-%d %H:%M %Z')"
  echo
  echo "Fastest of $reps runs, CPU seconds (wall seconds in brackets); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| variant | call | before s | now s | now / before | floor s | now / floor |"
  echo "|---|---|---:|---:|---:|---:|---:|"
} >"$out.md"
for v in "${variants[@]}"; do
  dir=$data/usage-${usage_days}d-$v
  say "calls on usage-${usage_days}d-$v"
  for call in "${calls[@]}"; do
    read -r -a words <<<"$call"
    : >"$out/trace.sql"
    VELK_DATA_DIR=$dir VELK_BENCH_TRACE=$out/trace.sql LD_PRELOAD=$shim "$bin" call "${words[@]}" >/dev/null 2>&1 || true
    grep -v '^-- [0-9]*$' "$out/trace.sql" | strip_dedup >"$out/floor.sql"
    b="" n="" f=""
    for ((i = 0; i < reps; i++)); do
      b=$(best "$b" "$(run "$dir" "$old" call "${words[@]}")")
      n=$(best "$n" "$(run "$dir" "$bin" call "${words[@]}")")
      f=$(best "$f" "$(run "$dir" sqlite3 -readonly -batch "$dir/dazizezere.db" ".read $out/floor.sql")")
    done
    read -r bc bw <<<"$b"
    read -r nc nw <<<"$n"
    read -r fc fw <<<"$f"
    awk -v v="$v" -v c="$call" -v bc="$bc" -v bw="$bw" -v nc="$nc" -v nw="$nw" -v fc="$fc" -v fw="$fw" 'BEGIN {
      printf "| %s | `%s` | %.3f (%.3f) | %.3f (%.3f) | %.2f | %.3f (%.3f) | %.2f |\n", v, c, bc, bw, nc, nw, nc / (bc > 0 ? bc : 0.001), fc, fw, nc / (fc > 0 ? fc : 0.001)
    }' >>"$out.md"
  done
done
say "done: $out.md"
