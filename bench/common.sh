# What bench/run.sh and bench/session.sh share: the environment, the Release
# build, the data folders and the cutting of the duplicate condition. Sourced,
# with `here` (the bench directory) and `regenerate` (0 or 1) set.

repo=$(cd "$here/.." && pwd)
build=$repo/build-bench
data=$build/bench-data

# Fixed zone and number format, so that ranges and figures are reproducible.
export TZ=Europe/Berlin LC_ALL=C
unset VELK_MCP_ENABLED VELK_DISABLED_TOOLS DAZIZEZERE_DB_PATH VELK_QUERY_TIMEOUT_SECONDS VELK_MAX_RESULT_MB
export VELK_MCP_SETTINGS_PATH=/nonexistent/mcp-settings.json

stamp() { date '+%H:%M:%S'; }
say() { echo "[$(stamp)] $*" >&2; }

# Installs what is missing, builds velk-mcp, the generator and the statement
# trace; sets bin, gen, shim and commit (the commit the binary is built from:
# HEAD may move during a run).
build_release() {
  VELK_WITH_BROWSER=0 VELK_WITH_BENCH=1 "$repo/scripts/install-deps.sh"
  local tool
  for tool in cmake cc sqlite3 jq perl stdbuf /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  say "building Release in $build"
  commit="$(git -C "$repo" rev-parse --short HEAD)$(git -C "$repo" diff --quiet HEAD -- src 2>/dev/null || echo ' (src has uncommitted changes)')"
  # shellcheck source=scripts/cmake-platform.sh
  . "$repo/scripts/cmake-platform.sh"
  (cd "$repo" && cmake --preset bench -B "$build" "${platform_args[@]}" >/dev/null)
  cmake --build "$build" -j2 --target velk-mcp velk-sample-data >/dev/null
  bin=$build/velk-mcp
  gen=$build/sample-data-generator/velk-sample-data
  shim=$build/bench/trace_sql.so
  mkdir -p "$build/bench"
  cc -shared -fPIC -O2 -Wall -Wextra -o "$shim" "$here/trace_sql.c" -ldl -lsqlite3
}

# A folder is rewritten when its generator arguments or the date changed
# (the histories end today, and the tools' default ranges end today too).
generate() {  # folder, generator arguments...
  local dir=$1
  shift
  local want="$* @ $(date +%F)"
  if ((!regenerate)) && [[ -f $dir/.bench-stamp && $(cat "$dir/.bench-stamp") == "$want" ]]; then
    return
  fi
  say "generating $dir"
  mkdir -p "$dir"
  "$gen" --out "$dir" --force "$@" >/dev/null
  echo "$want" >"$dir/.bench-stamp"
}

# The usage histories: `usage_days` days of 600 sessions a day, in each index
# variant, as $data/usage-<days>d-<variant>.
variants=(none start_time full)
sessions_per_day=600
generate_usage() {
  local v
  for v in "${variants[@]}"; do
    generate "$data/usage-${usage_days}d-$v" --days "$usage_days" --sessions-per-day "$sessions_per_day" \
      --no-input --indexes "$v" --seed 1
  done
}

# The app with the most seconds in the history without an index (the one
# the calls that need an app name ask about).
most_used_app() {
  sqlite3 -readonly "$data/usage-${usage_days}d-none/dazizezere.db" \
    "SELECT app_name FROM usage GROUP BY app_name ORDER BY SUM(duration_seconds) DESC LIMIT 1"
}

# Cuts every duplicate condition (the balanced "  AND ( ... )" that calls
# velk_direct_twin) out of the statements on standard input.
strip_dedup() {
  perl -0777 -pe 's{  AND (\((?:[^()\x27]++|\x27(?:[^\x27]|\x27\x27)*+\x27|(?1))*+\))}{index($1, "velk_direct_twin(") >= 0 ? "" : $&}ge'
}
