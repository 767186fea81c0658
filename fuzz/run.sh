#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
#   fuzz/run.sh [seconds-per-target] [target ...]
#
# Default: 60 seconds for every target. The build lives in build-fuzz/ (or
# $VELK_FUZZ_BUILD): the project libraries compiled with
# -fsanitize=fuzzer-no-link,address,undefined, the targets linked with
# -fsanitize=fuzzer,address,undefined. Each target
# fuzzes a working corpus in build-fuzz/corpus/<target>/, seeded from
# fuzz/corpus/<target>/ (so the checked-in seeds stay small), with the words
# of fuzz/dictionaries/<target>.dict. Crashes and
# broken properties land in build-fuzz/artifacts/<target>/: minimise one with
#   build-fuzz/fuzz/fuzz_<target> -minimize_crash=1 -runs=10000 <file>
# and keep it as fuzz/regressions/<target>/<name>, where the replay test
# (fuzz_replay_test in the normal build) runs it from then on.
#
# Extra libFuzzer flags go in VELK_FUZZ_FLAGS; for instance
# VELK_FUZZ_FLAGS="-fork=2 -ignore_crashes=1" keeps fuzzing past a known
# fault and saves every new one.
#
#   fuzz/run.sh replay
#
# runs the checked-in corpus and regressions once through the instrumented
# targets instead (files ending in .pending are skipped).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${VELK_FUZZ_BUILD:-$root/build-fuzz}"
all_targets=(server_line cli_options time_range settings_reader session_file readonly_query)

# Longest input worth mutating, per target: a few request lines, a command
# line, two dates, a small settings file, a session file, one statement.
max_len() {
  case "$1" in
    server_line) echo 4096 ;;
    cli_options) echo 1024 ;;
    time_range) echo 96 ;;
    settings_reader) echo 2048 ;;
    session_file) echo 1024 ;;
    readonly_query) echo 1024 ;;
  esac
}

mode=fuzz
seconds=60
if [[ "${1:-}" == "replay" ]]; then
  mode=replay
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")

# shellcheck source=scripts/cmake-platform.sh
. "$root/scripts/cmake-platform.sh"
(cd "$root" && cmake --preset fuzz -B "$build" "${platform_args[@]}" >/dev/null)
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

# Every date rule is local time; the seeds and properties assume this zone.
export TZ=Europe/Berlin
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for t in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$t"
  if [[ $mode == replay ]]; then
    files=()
    for f in "$here/corpus/$t"/* "$here/regressions/$t"/*; do
      [[ -f "$f" && "$f" != *.pending ]] && files+=("$f")
    done
    echo "== $t: replaying ${#files[@]} files"
    "$binary" -rss_limit_mb=2048 "${files[@]}" >"$build/replay-$t.log" 2>&1 || {
      echo "   FAILED, see $build/replay-$t.log"
      status=1
    }
    continue
  fi
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  # SQLite and ICU are not instrumented, so coverage alone finds their
  # grammar slowly: each target has a dictionary of the words they know.
  dict=()
  [[ -f "$here/dictionaries/$t.dict" ]] && dict=(-dict="$here/dictionaries/$t.dict")
  echo "== $t: fuzzing for ${seconds}s"
  "$binary" "$work" "$here/corpus/$t" "${dict[@]}" \
    -max_total_time="$seconds" -max_len="$(max_len "$t")" -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 ${VELK_FUZZ_FLAGS:-} >"$build/fuzz-$t.log" 2>&1 || status=1
  tail -n 12 "$build/fuzz-$t.log" | grep -E "stat::number_of_executed_units|cov:|ERROR|SUMMARY|property broken" || true
  if compgen -G "$artifacts/*" >/dev/null; then
    echo "   artifacts: $(ls "$artifacts" | wc -l) in $artifacts"
    status=1
  fi
done
exit $status
