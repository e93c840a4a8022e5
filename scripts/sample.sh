#!/usr/bin/env bash
# Builds the tools, makes sample files, and runs each tool and crxtools on them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
need_packages "${BUILD_PACKAGES[@]}"

# Paths are shown as a newcomer would type them in the checkout: build/release/..., sample/...
out=sample
[ $# -gt 0 ] && out="$(realpath -m -- "$1")"
cd "$root"

build=build/release
log="$build/build.log"
mkdir -p "$build"
echo "building the tools in $build/, about half a minute the first time (log: $log)"

# CMake's "[ 40%] Built target NAME" lines, as progress: each target once, as soon as it is
# built (the two targets asked for are built one after the other and share some).
show_progress() {
  local line
  local -A seen=()
  while IFS= read -r line; do
    [[ $line =~ ^\[\ *[0-9]+%\]\ Built\ target\ (.+)$ ]] || continue
    [ -n "${seen[${BASH_REMATCH[1]}]:-}" ] && continue
    seen[${BASH_REMATCH[1]}]=1
    echo "  built ${BASH_REMATCH[1]}"
  done
}

started=$SECONDS
# On a failure the whole log is shown.
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCRX_BUILD_TESTS=OFF &&
       cmake --build "$build" -j "$(build_jobs)" --target crxtools_package_contents make_samples; } 2>&1 |
     tee "$log" | show_progress; then
  cat "$log" >&2
  exit 1
fi
echo "built in $((SECONDS - started)) s"

rm -rf "$out"
mkdir -p "$out"
"$build/testing/make_samples" "$out"
echo "sample inputs in $out:"
(cd "$out" && ls -l title.crx scenes.crm system.pck | awk '{ printf "  %-12s %9d bytes\n", $9, $5 }')

run() { echo "\$ $*"; "$@"; }
run "$build/pictorn/pictorn" "$out/title.crx"
run "$build/vessilk/vessilk" "$out/scenes.crm"
run "$build/hoardrift/hoardrift" "$out/system.pck"

echo "written:"
(cd "$out" && ls -l -- *.bmp *+* | awk '{ printf "  %-22s %9d bytes\n", $9, $5 }' | sort -u)

# crxtools takes each file's kind from its content: one run lists, tests or extracts all three.
inputs=("$out/title.crx" "$out/scenes.crm" "$out/system.pck")
crxtools="$build/crxtools/crxtools"
run "$crxtools" list "${inputs[@]}"
run "$crxtools" test "${inputs[@]}"
run "$crxtools" extract -v -C "$out/all" "${inputs[@]}"

echo "The converted picture is $out/title.bmp; the archive's pictures are $out/scenes+*.bmp;"
echo "crxtools wrote the same files again into $out/all/."
