#!/usr/bin/env bash
# Plain-SQL texts of the duplicate-suppressing condition, timed against each
# other and against no condition at all on the large histories, with a check
# that every candidate keeps the same rows as the row-value IN form: same
# count, same total and the same two checksums of the kept rowids. velk-mcp
# answers the condition with a function of its own instead (src/db/twins.h),
# which the sqlite3 shell does not have; these are the texts it was measured
# against (bench/README.md).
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
# A non-correlated row-value IN over (app_name, start_time): the reference
# of the row check.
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
# Correlated, with the range tested on the outer row first: a row outside
# the range cannot have a twin inside it, so it is kept without reading its
# metadata_hash (which for an index-only scan saves the table lookup), and
# the probe needs nothing but the two equalities. Keeps the two placeholders
# in their order (start, end).
form_exists_range_first() {
  printf "  AND (%sstart_time < %s OR %sstart_time >= %s
       OR %smetadata_hash = 'direct_observation'
       OR NOT EXISTS (
           SELECT 1 FROM usage _dedup
           WHERE _dedup.start_time      = %sstart_time
             AND _dedup.app_name        = %sapp_name
             AND _dedup.metadata_hash   = 'direct_observation'
       ))" "$1" "$2" "$1" "$3" "$1" "$1" "$1"
}
forms=(none in_app_start in_start_app not_in_start_app exists exists_range_first)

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

# Edge cases first, where the large histories have none: every combination
# of a NULL or not app_name and start_time, a start before, inside and after
# the range, and a direct-observation, other or NULL metadata_hash, each
# twice, so that every row has twins of every kind. Each candidate must keep
# exactly the rowids the correlated NOT EXISTS form keeps, in all shapes.
edge_dir=$(mktemp -d)
trap 'rm -rf "$edge_dir"' EXIT
sqlite3 "$edge_dir/dazizezere.db" "
  CREATE TABLE usage (id INTEGER PRIMARY KEY, app_name TEXT, duration_seconds REAL, start_time TEXT,
                      stream_type TEXT, metadata_hash TEXT);
  WITH a(v) AS (VALUES ('a'), ('b'), (NULL)),
       t(v) AS (VALUES ('2026-01-01T10:00:00'), ('2026-06-01T10:00:00'), ('2026-12-01T10:00:00'), (NULL)),
       h(v) AS (VALUES ('direct_observation'), ('x'), (NULL)),
       n(v) AS (VALUES (1), (2))
  INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash)
  SELECT a.v, 1.0, t.v, 'app_usage', h.v FROM a, t, h, n;"
sqlite3 "$edge_dir/category-mappings.db" "CREATE TABLE app_category_map (app_name TEXT PRIMARY KEY, category TEXT);
  INSERT INTO app_category_map VALUES ('a', 'A');"
edge_sql() {  # shape form
  local s="'2026-03-01T00:00:00'" e="'2026-09-01T00:00:00'"
  case $1 in
    range) echo "SELECT group_concat(id) FROM (SELECT id FROM usage WHERE start_time >= $s AND start_time < $e
$(form_"$2" usage. "$s" "$e") ORDER BY id);" ;;
    whole) echo "SELECT group_concat(id) FROM (SELECT id FROM usage WHERE 1=1
$(form_"$2" usage. "$s" "$e") ORDER BY id);" ;;
    alias) echo "SELECT group_concat(id) FROM (SELECT u.id FROM usage u LEFT JOIN cat.app_category_map m ON u.app_name = m.app_name
WHERE u.start_time >= $s AND u.start_time < $e
$(form_"$2" u. "$s" "$e") ORDER BY u.id);" ;;
  esac
}
edge_run() {  # shape form -> the kept ids
  printf "ATTACH DATABASE '%s/category-mappings.db' AS cat;\n%s\n" "$edge_dir" "$(edge_sql "$1" "$2")" |
    sqlite3 -readonly -batch "$edge_dir/dazizezere.db"
}
edge_line="| edge cases | range, whole, alias | |"
for form in "${forms[@]}"; do
  if [[ $form == none ]]; then edge_line+=" |"; continue; fi
  same=yes
  for shape in range whole alias; do
    [[ $(edge_run "$shape" "$form") == "$(edge_run "$shape" exists)" ]] || same=NO
  done
  edge_line+=" same rows as exists: $same |"
done

{
  echo "| folder | shape | range | $(printf '%s | ' "${forms[@]}")same rows |"
  echo "|---|---|---|$(printf -- '---:|%.0s' "${forms[@]}")---|"
  echo "$edge_line |"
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
