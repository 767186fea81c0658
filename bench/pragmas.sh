#!/usr/bin/env bash
# Read pragmas for the analytic connection: the statements the tools ran in
# a benchmark run, as floors (without the duplicate condition, whose
# function only velk-mcp has), replayed by the sqlite3 shell with and
# without each pragma. The function's own reading is one more pass of the
# same kind over the same table.
#
#   bench/pragmas.sh RESULTS SET FOLDER [--reps N]
#
# RESULTS is a run directory of bench/run.sh, SET the name of one of its
# case sets (cases/SET/ holds the recorded statements) and FOLDER the data
# folder those statements ran against. Two models:
#
#  - one call per process, as the command line runs: a fresh shell per call,
#    pragmas first;
#  - one connection for many calls, as the server runs: one shell runs every
#    call's statements twice in a row and the second pass counts, when
#    whatever the connection keeps between statements is warm.
#
# Every statement is timed by the shell itself (.timer): CPU seconds (user +
# system) are the figure compared, as other work on a shared machine moves
# wall time far more than CPU time; wall seconds are shown beside them. Each
# call's figure is its fastest of N rounds, and the settings take turns
# within each round. Writes a markdown table to standard output.
set -euo pipefail

results=${1:?usage: pragmas.sh RESULTS SET FOLDER [--reps N]}
set=${2:?usage: pragmas.sh RESULTS SET FOLDER [--reps N]}
dir=${3:?usage: pragmas.sh RESULTS SET FOLDER [--reps N]}
shift 3
reps=2
while (($#)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
export LC_ALL=C

declare -A setting=(
  [none]=""
  [mmap]="PRAGMA mmap_size=1073741824;"
  [cache]="PRAGMA cache_size=-262144;"
  [temp]="PRAGMA temp_store=MEMORY;"
  [all3]="PRAGMA mmap_size=1073741824; PRAGMA cache_size=-262144; PRAGMA temp_store=MEMORY;"
)
order=(none mmap cache temp all3)

# The calls replayed, all with --since all (short ranges are dominated by
# process start-up): the category join, per-day groups and a window function.
calls=(get_top_categories get_daily_trend get_app_transitions)
cases=$results/cases/$set
for c in "${calls[@]}"; do
  [[ -f $cases/$c.all.floor.sql ]] || { echo "missing $cases/$c.all.floor.sql" >&2; exit 1; }
done

# Sums the shell's timer lines after the first line reading `mark` (or all
# of them when there is none) as "cpu_us wall_us".
timer_sum() {
  awk -v marked="$1" '
    $0 == "mark" { on = 1 }
    (on || !marked) && /^Run Time: real/ { wall += $4; cpu += $6 + $8 }
    END { printf "%.0f %.0f\n", cpu * 1e6, wall * 1e6 }'
}

declare -A cpu=() wall=()  # [setting.kind.call] -> microseconds, fastest round
keep() {  # key cpu wall
  if [[ -z ${cpu[$1]:-} ]] || (($2 < cpu[$1])); then cpu[$1]=$2; fi
  if [[ -z ${wall[$1]:-} ]] || (($3 < wall[$1])); then wall[$1]=$3; fi
}
files=()
for c in "${calls[@]}"; do files+=("$cases/$c.all.floor.sql"); done
for ((round = 0; round < reps; round++)); do
  for s in "${order[@]}"; do
    for c in "${calls[@]}"; do
      for kind in floor; do
        read -r u w < <({
          echo ".timer on"
          echo "${setting[$s]}"
          cat "$cases/$c.all.$kind.sql"
        } | sqlite3 -readonly -batch "$dir/dazizezere.db" | timer_sum 0)
        keep "$s.$kind.$c" "$u" "$w"
      done
    done
    # The server model: attachments made once, every call's statements run
    # twice, the second pass counted.
    read -r u w < <({
      echo "${setting[$s]}"
      grep -h '^ATTACH DATABASE' "${files[@]}" | sort -u | sed 's/$/;/'
      grep -hv '^ATTACH DATABASE' "${files[@]}"
      echo ".print mark"
      echo ".timer on"
      grep -hv '^ATTACH DATABASE' "${files[@]}"
    } | sqlite3 -readonly -batch "$dir/dazizezere.db" | timer_sum 1)
    keep "$s.warm.all" "$u" "$w"
  done
done

sum() {  # array-name setting kind -> microseconds over the calls
  local -n figures=$1
  local total=0 c
  if [[ $3 == warm ]]; then echo "${figures[$2.warm.all]}"; return; fi
  for c in "${calls[@]}"; do total=$((total + figures[$2.$3.$c])); done
  echo "$total"
}
row() {  # label kind [call]
  local line="| $1 |" s base_c base_w c w
  for s in "${order[@]}"; do
    if [[ -n ${3:-} ]]; then c=${cpu[$s.$2.$3]} w=${wall[$s.$2.$3]}; else c=$(sum cpu "$s" "$2") w=$(sum wall "$s" "$2"); fi
    if [[ $s == none ]]; then base_c=$c base_w=$w; fi
    line+=" $(awk -v c="$c" -v b="$base_c" -v w="$w" 'BEGIN { printf "%.2f (%+.0f%%), wall %.2f", c / 1e6, (c - b) * 100 / b, w / 1e6 }') |"
  done
  echo "$line"
}

echo "Folder $(basename "$dir"); statements of ${calls[*]}, each with --since all; fastest of $reps rounds."
echo "mmap: \`PRAGMA mmap_size=1073741824\`; cache: \`PRAGMA cache_size=-262144\` (256 MiB); temp: \`PRAGMA temp_store=MEMORY\`; all3: the three together."
echo "CPU seconds (user + system) with the change against no pragma, then wall seconds."
echo
echo "| model | $(printf '%s | ' "${order[@]}")"
echo "|---|$(printf -- '---:|%.0s' "${order[@]}")"
row "one call per process" floor
row "one connection, second pass" warm
echo
echo "Per call, one call per process:"
echo
echo "| call | $(printf '%s | ' "${order[@]}")"
echo "|---|$(printf -- '---:|%.0s' "${order[@]}")"
for c in "${calls[@]}"; do row "$c" floor "$c"; done
