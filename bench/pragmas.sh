#!/usr/bin/env bash
# Read pragmas for the analytic connection: the statements the tools ran in
# a benchmark run, with the duplicate condition and as floors, replayed by
# the sqlite3 shell with and without each pragma.
#
#   bench/pragmas.sh RESULTS SET FOLDER [--reps N]
#
# RESULTS is a run directory of bench/run.sh, SET the name of one of its
# case sets (cases/SET/ holds the recorded statements) and FOLDER the data
# folder those statements ran against. Two models:
#
#  - one call per process, as the command line runs: a fresh shell per call,
#    pragmas first. Each call's figure is its fastest of N; the settings take
#    turns within each round, so that other work on the machine spreads
#    evenly over them. Reported: the sum over the calls;
#  - one connection for many calls, as the server runs: one shell runs every
#    call's statements twice in a row; the figure is the second pass (timed
#    by the shell's .timer), when whatever the connection keeps between
#    statements is warm.
#
# Writes a markdown table to standard output.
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
  [[ -f $cases/$c.all.tool.sql ]] || { echo "missing $cases/$c.all.tool.sql" >&2; exit 1; }
done

declare -A best=()  # [setting.kind.call] -> microseconds
for ((round = 0; round < reps; round++)); do
  for s in "${order[@]}"; do
    for c in "${calls[@]}"; do
      for kind in tool floor; do
        t0=${EPOCHREALTIME/./}
        { echo "${setting[$s]}"; cat "$cases/$c.all.$kind.sql"; } | sqlite3 -readonly -batch "$dir/dazizezere.db" >/dev/null
        t1=${EPOCHREALTIME/./}
        key=$s.$kind.$c
        if [[ -z ${best[$key]:-} ]] || ((t1 - t0 < best[$key])); then best[$key]=$((t1 - t0)); fi
      done
    done
  done
done

# The server model, once per setting: attachments made once, every call's
# statements run twice, the second pass summed from the shell's own timer.
declare -A warm=()
files=()
for c in "${calls[@]}"; do files+=("$cases/$c.all.tool.sql"); done
for s in "${order[@]}"; do
  warm[$s]=$({
    echo "${setting[$s]}"
    grep -h '^ATTACH DATABASE' "${files[@]}" | sort -u | sed 's/$/;/'
    grep -hv '^ATTACH DATABASE' "${files[@]}"
    echo ".print mark"
    echo ".timer on"
    grep -hv '^ATTACH DATABASE' "${files[@]}"
  } | sqlite3 -readonly -batch "$dir/dazizezere.db" |
    awk '$0 == "mark" { on = 1 } on && /^Run Time: real/ { s += $4 } END { printf "%.0f", s * 1e6 }')
done

sum() {  # setting kind
  local total=0 c
  for c in "${calls[@]}"; do total=$((total + best[$1.$2.$c])); done
  echo "$total"
}
ratio_row() {  # label, then one figure per setting in microseconds
  local label=$1 base=$2 line
  line="| $label |"
  shift
  for v in "$@"; do line+=" $(awk -v u="$v" -v b="$base" 'BEGIN { printf "%.2f (%+.0f%%)", u / 1e6, (u - b) * 100 / b }') |"; done
  echo "$line"
}

echo "Folder $(basename "$dir"); statements of ${calls[*]}, each with --since all; fastest of $reps."
echo "mmap: \`PRAGMA mmap_size=1073741824\`; cache: \`PRAGMA cache_size=-262144\` (256 MiB); temp: \`PRAGMA temp_store=MEMORY\`; all3: the three together. Seconds, and the change against no pragma."
echo
echo "| model | $(printf '%s | ' "${order[@]}")"
echo "|---|$(printf -- '---:|%.0s' "${order[@]}")"
figures=()
for s in "${order[@]}"; do figures+=("$(sum "$s" tool)"); done
ratio_row "one call per process, tool statements" "${figures[@]}"
figures=()
for s in "${order[@]}"; do figures+=("$(sum "$s" floor)"); done
ratio_row "one call per process, floors" "${figures[@]}"
figures=()
for s in "${order[@]}"; do figures+=("${warm[$s]}"); done
ratio_row "one connection, second pass, tool statements" "${figures[@]}"
echo
echo "Per call, tool statements, one call per process (seconds):"
echo
echo "| call | $(printf '%s | ' "${order[@]}")"
echo "|---|$(printf -- '---:|%.0s' "${order[@]}")"
for c in "${calls[@]}"; do
  figures=()
  for s in "${order[@]}"; do figures+=("${best[$s.tool.$c]}"); done
  ratio_row "$c" "${figures[@]}"
done
