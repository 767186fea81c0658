#!/usr/bin/env bash
# Candidate texts of the duplicate-suppressing condition, timed against each
# other and against no condition at all on the large histories, with a check
# that every candidate keeps the same rows as the form in use (whose equality
# with the correlated NOT EXISTS form the unit tests check): same count, same
# total and the same two checksums of the kept rowids.
#
#   bench/dedup_forms.sh OUT.md FOLDER... [--reps N] [--timeout SECONDS] [--quick]
#
# Each FOLDER is a data folder written by bench/run.sh (one per index
# variant; its name labels its rows). Each statement runs in a fresh sqlite3
# shell; the figure is
# the fastest of N runs (other work on the machine only ever adds time).
# A run that outlasts the time-out is stopped and reported as such; the form
# is then skipped for the rest of that folder.
set -euo pipefail

out=${1:?usage: dedup_forms.sh OUT.md FOLDER... [--reps N] [--timeout S] [--quick]}
shift
folders=()
reps=3
limit=10
quick=0
while (($#)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) folders+=("$1"); shift ;;
  esac
done
export TZ=${TZ:-Europe/Berlin}

# The candidates. $1 is the column prefix ("usage." or "u."), $2 and $3 the
# range bounds as quoted SQL literals.
form_none() { :; }
# The form in use: a non-correlated row-value IN over (app_name, start_time).
form_in_app_start() {
  printf "  AND (%smetadata_hash = 'direct_observation'
       OR (%sapp_name, %sstart_time) IN (
           SELECT _dedup.app_name, _dedup.start_time FROM usage _dedup
           WHERE _dedup.metadata_hash = 'direct_observation'
             AND _dedup.start_time >= %s
             AND _dedup.start_time <  %s
       ) IS NOT TRUE)" "$1" "$1" "$1" "$2" "$3"
}
# The same list keyed (start_time, app_name): rows arrive in start_time order
# (by the index, or by rowid, which follows recording order), so the list is
# filled and probed almost sequentially.
form_in_start_app() {
  printf "  AND (%smetadata_hash = 'direct_observation'
       OR (%sstart_time, %sapp_name) IN (
           SELECT _dedup.start_time, _dedup.app_name FROM usage _dedup
           WHERE _dedup.metadata_hash = 'direct_observation'
             AND _dedup.start_time >= %s
             AND _dedup.start_time <  %s
       ) IS NOT TRUE)" "$1" "$1" "$1" "$2" "$3"
}
# NOT IN instead of IN ... IS NOT TRUE: NULLs are kept out of the list and
# rows with a NULL key are kept explicitly, as IS NOT TRUE does.
form_not_in_start_app() {
  printf "  AND (%smetadata_hash = 'direct_observation'
       OR %sstart_time IS NULL OR %sapp_name IS NULL
       OR (%sstart_time, %sapp_name) NOT IN (
           SELECT _dedup.start_time, _dedup.app_name FROM usage _dedup
           WHERE _dedup.metadata_hash = 'direct_observation'
             AND _dedup.start_time >= %s
             AND _dedup.start_time <  %s
             AND _dedup.app_name IS NOT NULL
       ))" "$1" "$1" "$1" "$1" "$1" "$2" "$3"
}
# The correlated NOT EXISTS form, as first written.
form_exists() {
  printf "  AND (%smetadata_hash = 'direct_observation'
       OR NOT EXISTS (
           SELECT 1 FROM usage _dedup
           WHERE _dedup.app_name        = %sapp_name
             AND _dedup.start_time      = %sstart_time
             AND _dedup.metadata_hash   = 'direct_observation'
             AND _dedup.start_time >= %s
             AND _dedup.start_time <  %s
           LIMIT 1
       ))" "$1" "$1" "$1" "$2" "$3"
}
# Correlated, with the range tested on the outer row (the same test, as the
# two start times are equal) and a unary + on the outer start time. Without
# the +, SQLite carries the range over to _dedup.start_time and probes an
# (app_name, start_time) index with app_name and the range instead of both
# equalities, which is quadratic per app.
form_exists_outer_range() {
  printf "  AND (%smetadata_hash = 'direct_observation'
       OR NOT EXISTS (
           SELECT 1 FROM usage _dedup
           WHERE _dedup.start_time      = +%sstart_time
             AND _dedup.app_name        = %sapp_name
             AND _dedup.metadata_hash   = 'direct_observation'
             AND %sstart_time >= %s
             AND %sstart_time <  %s
       ))" "$1" "$1" "$1" "$1" "$2" "$1" "$3"
}
forms=(none in_app_start in_start_app not_in_start_app exists exists_outer_range)

# Query shapes: a range total, the whole table with the condition only (as
# get_new_apps reads it), and the aliased category join.
shape_sql() {  # shape prefix-less start end
  local shape=$1 s=$2 e=$3 form=$4
  case $shape in
    range)
      echo "SELECT COUNT(*), SUM(CAST(duration_seconds * 1000 AS INTEGER)), SUM(rowid), SUM((rowid * 2654435761) % 4294967291) FROM usage
WHERE start_time >= $s AND start_time < $e
$(form_"$form" usage. "$s" "$e");" ;;
    whole)
      echo "SELECT COUNT(*), SUM(CAST(duration_seconds * 1000 AS INTEGER)), SUM(rowid), SUM((rowid * 2654435761) % 4294967291) FROM usage
WHERE 1=1
$(form_"$form" usage. "$s" "$e");" ;;
    alias)
      echo "SELECT COUNT(*), SUM(CAST(u.duration_seconds * 1000 AS INTEGER)), SUM(u.rowid), SUM((u.rowid * 2654435761) % 4294967291) FROM usage u
LEFT JOIN cat.app_category_map m ON u.app_name = m.app_name
WHERE u.start_time >= $s AND u.start_time < $e
$(form_"$form" u. "$s" "$e");" ;;
  esac
}

ts() { date -d "$1" +%Y-%m-%dT%H:%M:%S; }
end="'$(ts 'tomorrow 00:00')'"
declare -A starts=(
  [today]="'$(ts 'today 00:00')'"
  [7d]="'$(ts '7 days ago')'"
  [30d]="'$(ts '30 days ago')'"
  [365d]="'$(ts '365 days ago')'"
  [all]="'1970-01-01T01:00:00'"
)
if ((quick)); then
  plan=("range today" "range 7d" "range all" "whole 30d" "alias all")
else
  plan=("range today" "range 7d" "range 30d" "range all" "whole 30d" "alias all")
fi

# Fastest of $reps runs of the statement in $1 against folder $2; sets
# `secs` ("timeout" when stopped) and `result`.
time_sql() {
  local sql=$1 dir=$2 best="" i a b t
  result=""
  for ((i = 0; i < reps; i++)); do
    a=$EPOCHREALTIME
    if ! result=$(printf "ATTACH DATABASE '%s/category-mappings.db' AS cat;\n%s\n" "$dir" "$sql" |
      timeout "$limit" sqlite3 -readonly -batch "$dir/dazizezere.db"); then
      secs=timeout
      return
    fi
    b=$EPOCHREALTIME
    t=$(echo "$b - $a" | bc)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc))); then best=$t; fi
  done
  secs=$best
}

{
  echo "| folder | shape | range | $(printf '%s | ' "${forms[@]}")same rows |"
  echo "|---|---|---|$(printf -- '---:|%.0s' "${forms[@]}")---|"
} >"$out"

for dir in "${folders[@]}"; do
  variant=$(basename "$dir")
  declare -A stopped=()
  for step in "${plan[@]}"; do
    read -r shape range <<<"$step"
    line="| $variant | $shape | $range |"
    reference=""
    agree=yes
    for form in "${forms[@]}"; do
      if [[ -n ${stopped[$form]:-} ]]; then
        line+=" (skipped) |"
        continue
      fi
      time_sql "$(shape_sql "$shape" "${starts[$range]}" "$end" "$form")" "$dir"
      if [[ $secs == timeout ]]; then
        stopped[$form]=1
        line+=" >${limit} s |"
        continue
      fi
      line+=" $(printf '%.3f' "$secs") |"
      if [[ $form == none ]]; then continue; fi
      if [[ -z $reference ]]; then
        reference=$result
      elif [[ $result != "$reference" ]]; then
        agree="NO: $form"
      fi
    done
    echo "$line $agree |" | tee -a "$out"
  done
  unset stopped
done
