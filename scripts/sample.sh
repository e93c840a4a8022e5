#!/usr/bin/env bash
# Builds the tools, makes sample files, and runs each tool on them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
need_packages "${BUILD_PACKAGES[@]}"

build="$root/build/release"
echo "building in $build"
mkdir -p "$build"
log="$build/build.log"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCRX_BUILD_TESTS=OFF &&
       cmake --build "$build" -j "$(build_jobs)" --target crxtools_package_contents make_samples; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

out="${1:-$root/sample}"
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
echo "The converted picture is $out/title.bmp; the archive's pictures are $out/scenes+*.bmp."
