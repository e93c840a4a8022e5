#!/usr/bin/env bash
# Builds the Debian package crxtools_<version>_<arch>.deb in build/package and checks it:
# the unpacked tools run and convert sample files, the unpacked manual pages format,
# and lintian reports no error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
# dpkg-dev: dpkg-shlibdeps and dpkg-buildflags; file: CPack looks for ELF files with it.
need_packages "${BUILD_PACKAGES[@]}" dpkg-dev file lintian man-db groff-base

build="${BUILD_DIR:-$root/build/package}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Debian's own build flags (hardening included), as a Debian package build uses them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# Only what the package holds and make_samples are built; cpack skips the rest of the tree.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCRX_BUILD_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$(build_jobs)" --target crxtools_package_contents make_samples
rm -f "$build"/crxtools_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/crxtools_*.deb)"
echo "package: $deb"

failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, counts a failure
  local what="$1"
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

# The unpacked package.
unpacked="$work/root"
dpkg -x "$deb" "$unpacked"
bin="$unpacked/usr/bin"
man1="$unpacked/usr/share/man/man1"

# status_is EXPECTED COMMAND...: the command exits with EXPECTED.
status_is() {
  local expected="$1" status=0
  shift
  "$@" >/dev/null 2>&1 || status=$?
  [ "$status" -eq "$expected" ]
}
# prints_usage TOOL: without arguments the tool prints its usage line.
prints_usage() {
  local output
  output="$("$1" 2>&1)" || true
  grep -q '^usage: ' <<<"$output"
}
for tool in pictorn vessilk hoardrift; do
  check "$tool: usage line, exit status 255" status_is 255 "$bin/$tool"
  check "$tool: prints its usage line" prints_usage "$bin/$tool"
done
check "crxtools: usage error, exit status 2" status_is 2 "$bin/crxtools" extract
check "crxtools --version" status_is 0 "$bin/crxtools" --version

# runs_cleanly COMMAND...: the command exits with 0 and prints nothing.
runs_cleanly() {
  local output status=0
  output="$("$@" 2>&1)" || status=$?
  [ -z "$output" ] || echo "$output" >&2
  [ "$status" -eq 0 ] && [ -z "$output" ]
}
# bmp_files FILE...: every file exists and begins with "BM".
bmp_files() {
  local file
  for file in "$@"; do
    [ "$(head -c 2 "$file" 2>/dev/null)" = BM ] || return 1
  done
}

samples="$work/samples"
mkdir -p "$samples"
"$build/testing/make_samples" "$samples" >/dev/null
check "pictorn converts title.crx" runs_cleanly "$bin/pictorn" "$samples/title.crx"
check "title.bmp written" bmp_files "$samples/title.bmp"
check "vessilk extracts scenes.crm" runs_cleanly "$bin/vessilk" "$samples/scenes.crm"
check "scenes+*.bmp written" bmp_files "$samples"/scenes+*.bmp
check "hoardrift extracts system.pck" runs_cleanly "$bin/hoardrift" "$samples/system.pck"
check "system+* written" test -n "$(find "$samples" -name 'system+*' -print -quit)"
echo "sample files and outputs: $(cd "$samples" && printf '%s ' *)"
check "crxtools extracts all three into a directory" runs_cleanly "$bin/crxtools" extract -q \
  -C "$work/batch" "$samples/title.crx" "$samples/scenes.crm" "$samples/system.pck"
check "the same files as the three tools" \
  diff <(cd "$samples" && ls title.bmp scenes+* system+*) <(ls "$work/batch")
# lists_as_json FILE...: crxtools list --json prints one JSON array.
lists_as_json() {
  "$bin/crxtools" list --json "$@" | python3 -c 'import json, sys; assert isinstance(json.load(sys.stdin), list)'
}
check "crxtools list --json" lists_as_json "$samples/scenes.crm" "$samples/system.pck"
check "bash completion of crxtools" \
  test -f "$unpacked/usr/share/bash-completion/completions/crxtools"

# page_formats PAGE: man and groff format it without a warning, and it has its NAME line.
page_formats() {
  local page="$1" text warnings
  text="$(MANWIDTH=80 man -l "$page" 2>/dev/null)" || return 1
  warnings="$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  warnings+="$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || { echo "$warnings" >&2; return 1; }
  grep -q '^NAME' <<<"$text" && lexgrog "$page" >/dev/null
}
for tool in pictorn vessilk hoardrift crxtools; do
  check "manual page $tool.1.gz" page_formats "$man1/$tool.1.gz"
done

# The changelog and the lintian overrides are the package's own: cmake --install leaves them
# out and installs only the tools, their manual pages, crxtools' bash completion and the
# copyright file (or a README beside it).
check "changelog.Debian.gz and lintian overrides in the package" \
  test -f "$unpacked/usr/share/doc/crxtools/changelog.Debian.gz" \
  -a -f "$unpacked/usr/share/lintian/overrides/crxtools"
installed="$work/installed"
cmake --install "$build" --prefix "$installed" >/dev/null
installs_only() {
  local unexpected allowed='^\./(bin/[a-z]+|share/man/man1/[a-z]+\.1(\.gz)?'
  allowed+='|share/bash-completion/completions/crxtools|share/doc/crxtools/(copyright|README(\.md)?))$'
  unexpected="$(cd "$installed" && find . -type f | grep -v -E "$allowed" || true)"
  [ -z "$unexpected" ] || { echo "cmake --install also installs: $unexpected" >&2; return 1; }
  [ -f "$installed/share/doc/crxtools/copyright" ] && [ -x "$installed/bin/pictorn" ]
}
check "cmake --install: tools, manual pages, copyright and completion only" installs_only

# lintian: any error (E:) fails the package; warnings and notes are shown. Exit status
# 1 means a tag at the failing level, 2 that lintian itself could not run.
lintian_out="$work/lintian.txt"
lintian_status=0
lintian --fail-on error --display-info "$deb" >"$lintian_out" 2>&1 || lintian_status=$?
cat "$lintian_out"
lintian_clean() { [ "$lintian_status" -eq 0 ] && ! grep -q '^E: ' "$lintian_out"; }
check "lintian reports no error" lintian_clean

if [ "$failures" -ne 0 ]; then
  echo "package checks: $failures failed" >&2
  exit 1
fi
echo "package checks passed: $deb"
