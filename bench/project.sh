#!/usr/bin/env bash
# What another text of the duplicate condition would do to every tool call:
# the statements recorded by a run of bench/run.sh are replayed by the
# sqlite3 shell three ways (as recorded, with the condition replaced by a
# candidate, and as floors), and the outputs of the first two are compared.
#
#   bench/project.sh RESULTS SET:FOLDER... [--reps N] [--form NAME]
#
# RESULTS is a run directory of bench/run.sh; each SET:FOLDER pairs a case
# set (cases/SET/) with the data folder its statements ran against. The
# candidate is chosen per folder unless --form names one: the correlated
# form (exists_range_first) when `usage` has an index that leads with
# start_time or with (app_name, start_time), else the list keyed
# (start_time, app_name) (in_start_app); both as in bench/dedup_forms.sh.
# Calls longer than 3 s are run once. Writes a markdown table to standard
# output.
set -euo pipefail

results=${1:?usage: project.sh RESULTS SET:FOLDER... [--reps N] [--form NAME]}
shift
pairs=()
reps=2
forced=""
while (($#)); do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --form) forced=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) pairs+=("$1"); shift ;;
  esac
done
export LC_ALL=C
long_us=3000000

# Whether `usage` has an index a correlated probe can use: one whose first
# column is start_time, or whose first two are app_name and start_time.
probe_index() {  # db file
  sqlite3 -readonly "$1" "
    SELECT COUNT(*) FROM pragma_index_list('usage') l
    WHERE (SELECT name FROM pragma_index_info(l.name) WHERE seqno = 0) = 'start_time'
       OR ((SELECT name FROM pragma_index_info(l.name) WHERE seqno = 0) = 'app_name'
           AND (SELECT name FROM pragma_index_info(l.name) WHERE seqno = 1) = 'start_time')"
}

# Replaces each recorded condition (prefix and range literals read from it)
# with the candidate form of the same prefix and range.
rewrite() {  # form < statements
  FORM=$1 perl -0777 -pe '
    sub candidate {
      my ($p, $s, $e) = @_;
      if ($ENV{FORM} eq "in_start_app") {
        return "  AND (${p}metadata_hash = \x27direct_observation\x27\n"
             . "       OR (${p}start_time, ${p}app_name) IN (\n"
             . "           SELECT _dedup.start_time, _dedup.app_name FROM usage _dedup\n"
             . "           WHERE _dedup.metadata_hash = \x27direct_observation\x27\n"
             . "             AND _dedup.start_time >= $s\n"
             . "             AND _dedup.start_time <  $e\n"
             . "       ) IS NOT TRUE)";
      }
      return "  AND (${p}start_time < $s OR ${p}start_time >= $e\n"
           . "       OR ${p}metadata_hash = \x27direct_observation\x27\n"
           . "       OR NOT EXISTS (\n"
           . "           SELECT 1 FROM usage _dedup\n"
           . "           WHERE _dedup.start_time      = ${p}start_time\n"
           . "             AND _dedup.app_name        = ${p}app_name\n"
           . "             AND _dedup.metadata_hash   = \x27direct_observation\x27\n"
           . "       ))";
    }
    s{  AND (\((?:[^()\x27]++|\x27(?:[^\x27]|\x27\x27)*+\x27|(?1))*+\))}{
      my $c = $1;
      if (index($c, "_dedup") < 0) { $& }
      else {
        # The prefix and the bounds, from any of the forms in use so far.
        my ($p) = $c =~ /(\w+\.)metadata_hash = /;
        my ($s, $e) = $c =~ /_dedup\.start_time >= (\x27[^\x27]*\x27)\s+AND _dedup\.start_time <\s+(\x27[^\x27]*\x27)/;
        ($s, $e) = $c =~ /start_time < (\x27[^\x27]*\x27) OR \w+\.start_time >= (\x27[^\x27]*\x27)/ unless defined $s;
        die "cannot read the condition: $c\n" unless defined $p && defined $s && defined $e;
        candidate($p, $s, $e);
      }
    }ge'
}

# Fastest of $reps runs of a statement file; sets `best` (microseconds).
# The first run's output goes to $2.
time_file() {  # sql-file output-file db
  local i t0 t1
  best=""
  for ((i = 0; i < reps; i++)); do
    t0=${EPOCHREALTIME/./}
    if ((i == 0)); then
      sqlite3 -readonly -batch "$3" <"$1" >"$2" 2>&1 || true
    else
      sqlite3 -readonly -batch "$3" <"$1" >/dev/null 2>&1 || true
    fi
    t1=${EPOCHREALTIME/./}
    if [[ -z $best ]] || ((t1 - t0 < best)); then best=$((t1 - t0)); fi
    ((best > long_us)) && break
  done
  return 0
}
s3() { awk -v u="$1" 'BEGIN { printf "%.3f", u / 1e6 }'; }
r2() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "| folder | candidate | call | floor s | as recorded s | ratio | candidate s | ratio | same output |"
echo "|---|---|---|---:|---:|---:|---:|---:|---|"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for pair in "${pairs[@]}"; do
  set=${pair%%:*}
  dir=${pair#*:}
  db=$dir/dazizezere.db
  form=$forced
  if [[ -z $form ]]; then
    if (($(probe_index "$db") > 0)); then form=exists_range_first; else form=in_start_app; fi
  fi
  for tool_sql in "$results/cases/$set"/*.tool.sql; do
    grep -q '_dedup.metadata_hash' "$tool_sql" || continue
    call=$(basename "$tool_sql" .tool.sql)
    floor_sql=${tool_sql%.tool.sql}.floor.sql
    rewrite "$form" <"$tool_sql" >"$work/candidate.sql"
    time_file "$floor_sql" "$work/floor.out" "$db"
    floor=$best
    time_file "$tool_sql" "$work/recorded.out" "$db"
    recorded=$best
    time_file "$work/candidate.sql" "$work/candidate.out" "$db"
    candidate=$best
    same=yes
    cmp -s "$work/recorded.out" "$work/candidate.out" || same=NO
    label=${call%.*}
    [[ ${call##*.} == all ]] && label+=" --since all"
    echo "| $(basename "$dir") | $form | $label | $(s3 "$floor") | $(s3 "$recorded") | $(r2 "$recorded" "$floor") | $(s3 "$candidate") | $(r2 "$candidate" "$floor") | $same |"
  done
done
