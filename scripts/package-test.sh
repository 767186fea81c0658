#!/usr/bin/env bash
# Builds the release packages and the MCP bundle as a user gets them (in
# build-release/, the release preset: Release, runtime linked in) and checks each from the
# outside: the .tar.gz and the .deb unpacked and run, the manual page linted,
# the completion scripts parsed, the .deb installed with dpkg, run from PATH
# and removed again (needs root or sudo; skipped with a notice otherwise),
# and the bundle validated, unpacked, launched and driven as a desktop host
# would (tests/packaging/bundle.test.mjs).
# Usage: scripts/package-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
# shellcheck source=scripts/cmake-platform.sh
. scripts/cmake-platform.sh

# The release preset's folder: the same build CI checks for warnings, so
# the packages cost no second compile.
build="build-release"
cmake --preset release -DVELK_WERROR=ON "${platform_args[@]}" >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
want="velk-mcp $version"

work="$(mktemp -d /tmp/velk-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

# The files every layout must hold, below its prefix.
expected=(
  bin/velk-mcp
  share/man/man1/velk-mcp.1
  share/bash-completion/completions/velk-mcp
  share/zsh/site-functions/_velk-mcp
  share/fish/vendor_completions.d/velk-mcp.fish
  share/doc/velk-mcp/README.md
  share/doc/velk-mcp/LICENSE
  share/doc/velk-mcp/CHANGELOG.md
)

# What is below a prefix: exactly the expected files, a stripped program
# that prints the version, a clean manual page, completion scripts that parse.
check_tree() {
  local prefix="$1" what="$2"
  local f
  for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || fail "$what lacks $f"
  done
  local found
  found="$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)"
  [ "$found" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
    fail "$what holds other files than expected:"$'\n'"$found"
  [ "$("$prefix/bin/velk-mcp" --version)" = "$want" ] || fail "$what: --version is not '$want'"
  if command -v readelf >/dev/null 2>&1 && readelf -S "$prefix/bin/velk-mcp" | grep -q '\.debug_info\|\.symtab'; then
    fail "$what: bin/velk-mcp is not stripped"
  fi
  local lint
  lint="$(mandoc -Tlint -W warning "$prefix/share/man/man1/velk-mcp.1" 2>&1 || true)"
  [ -z "$lint" ] || fail "$what: mandoc finds faults in the manual page:"$'\n'"$lint"
  lint="$(groff -man -ww -z -Tutf8 "$prefix/share/man/man1/velk-mcp.1" 2>&1 || true)"
  [ -z "$lint" ] || fail "$what: groff warns about the manual page:"$'\n'"$lint"
  bash -n "$prefix/share/bash-completion/completions/velk-mcp" || fail "$what: bash completion does not parse"
  zsh -n "$prefix/share/zsh/site-functions/_velk-mcp" || fail "$what: zsh completion does not parse"
  fish -n "$prefix/share/fish/vendor_completions.d/velk-mcp.fish" || fail "$what: fish completion does not parse"
}

start=$SECONDS
rm -f "$build"/velk-mcp-*.tar.gz "$build"/velk-mcp_*.deb
(cd "$build" && cpack >/dev/null)
tarball="$(ls "$build"/velk-mcp-"$version"-*.tar.gz)"
deb="$(ls "$build"/velk-mcp_"$version"_*.deb)"

mkdir "$work/tgz"
tar -xzf "$tarball" -C "$work/tgz"
check_tree "$work/tgz/$(basename "$tarball" .tar.gz)" "$(basename "$tarball")"

[ "$(dpkg-deb -f "$deb" Package)" = velk-mcp ] || fail "the .deb is not named velk-mcp"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the .deb names no maintainer"
depends="$(dpkg-deb -f "$deb" Depends)"
case "$depends" in *libc6*sqlite3*|*sqlite3*libc6*) ;; *) fail "the .deb's Depends is not computed: '$depends'" ;; esac
dpkg-deb -x "$deb" "$work/deb"
check_tree "$work/deb/usr" "$(basename "$deb")"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
if dpkg-query -W -f='${Status}' velk-mcp 2>/dev/null | grep -q "install ok installed"; then
  echo "package test: velk-mcp is installed on this machine already; not installing the .deb over it" >&2
elif ! "${sudo[@]}" true 2>/dev/null; then
  echo "package test: no root rights; the .deb was not installed with dpkg" >&2
else
  "${sudo[@]}" dpkg -i "$deb" >/dev/null
  installed="$(env -i PATH=/usr/local/bin:/usr/bin:/bin sh -c 'command -v velk-mcp; velk-mcp --version')" || true
  "${sudo[@]}" dpkg -r velk-mcp >/dev/null
  [ "$installed" = "/usr/bin/velk-mcp"$'\n'"$want" ] || fail "the installed .deb's velk-mcp answered: $installed"
  if [ -e /usr/bin/velk-mcp ] || [ -e /usr/share/man/man1/velk-mcp.1 ]; then
    fail "dpkg -r left files behind"
  fi
fi
echo "packages: $(basename "$tarball") and $(basename "$deb") checked in $((SECONDS - start)) s"

# The bundle: packed by the pinned bundle CLI, then checked by the test.
start=$SECONDS
cmake --build "$build" --target mcpb >/dev/null
bundle="$(ls "$build"/velk-mcp-"$version"-*.mcpb)"
"$build/sample-data-generator/velk-sample-data" --out "$work/data" --days 14 --seed 11 >/dev/null
(cd tests/packaging &&
  VELK_BUNDLE="$root/$bundle" VELK_DATA="$work/data" VELK_BUNDLE_TOOLS="$root/packaging/mcpb" \
    node --test bundle.test.mjs)
echo "bundle: $(basename "$bundle") checked in $((SECONDS - start)) s"
