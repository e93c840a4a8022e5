#!/usr/bin/env bash
# The targets of crxtools extract --format png, measured side by side in one run:
#   size    the PNG files of the sample set together beside Pillow's default PNG of the same
#           pixels (png_sizes.py)
#   speed   crxtools extract --format png on every core beside crxtools extract (BMP), over
#           the same set, medians of BENCH_RUNS runs (hyperfine); and the encoder's MB/s of
#           pixels on one core (png_encode_bench, which weighs it against libspng's encoder),
#           and its CPU seconds over the whole set's BMP outputs at levels 3 and 6 (png_set_bench)
#   memory  the peak resident size of a PNG extraction at -j 15 of 4096 x 4096 x 4 pictures,
#           beside BMP's, and the bound jobs x (picture + deflated picture) on top of it
# The sample set: make_bench_inputs' pictures (1920x1080 and 4096x4096, 3 and 4 bytes per
# pixel), its 200 sprites of 256x256x4 and its archive of 100 scenes (30 of them differences).
#
#   bash bench/png_targets.sh               everything
#   BENCH_RUNS=11 bash bench/png_targets.sh more runs
# Environment: BENCH_BUILD_DIR (default build/bench), BENCH_WORK_DIR (default
# BENCH_BUILD_DIR/run, shared with run_tools.sh: the inputs are made once).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
. "$root/bench/inputs.sh"
need_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" python3-pil

build="${BENCH_BUILD_DIR:-$root/build/bench}"
work="${BENCH_WORK_DIR:-$build/run}"
runs="${BENCH_RUNS:-7}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCRX_BUILD_TESTS=OFF \
  -DCRX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(build_jobs)" --target crxtools make_bench_inputs \
  png_encode_bench png_set_bench >/dev/null
crxtools="$build/crxtools/crxtools"

inputs="$work/inputs"
make_inputs_once "$build/bench/make_bench_inputs" "$inputs"
out="$work/png_targets"
rm -rf "$out"
mkdir -p "$out"
set_files="$inputs/pictures/*.crx $inputs/sprites/*.crx $inputs/scenes.crm"

# Every run writes fresh files, with nothing of the last run still being written back.
fresh() { echo "rm -rf $out/$1; mkdir $out/$1; sync"; }
echo "== speed, every core ($(nproc) cores), medians of $runs runs"
hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$out/speed.json" \
  --prepare "$(fresh bmp)" -n bmp "$crxtools extract -q -C $out/bmp $set_files" \
  --prepare "$(fresh png)" -n png "$crxtools extract -q --format png -C $out/png $set_files" \
  >"$out/speed.txt"
python3 - "$out/speed.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"  extract (BMP)           {results['bmp']:6.3f} s")
print(f"  extract --format png    {results['png']:6.3f} s  "
      f"ratio {results['png'] / results['bmp']:.2f} (target <= 2.0)")
PY

echo "== size"
/usr/bin/python3 "$root/bench/png_sizes.py" "$out/png" || echo "  (larger than Pillow's)"

echo "== one core: the encoder, MB/s of pixels (median of 5)"
taskset -c "$(($(nproc) - 1))" "$build/bench/png_encode_bench" \
  --benchmark_filter='level_[36]/' 2>/dev/null | awk '/_median/ {
    for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=|^png_bytes=/) extra = extra " " $i
    print "  " $1 extra; extra = "" }'

echo "== one core: the writer over the set's BMP outputs (median of 3 passes)"
PNG_SET_PASSES=3 taskset -c "$(($(nproc) - 1))" "$build/bench/png_set_bench" "$out/bmp" 3 6 |
  sed 's/^/  /'

echo "== memory: 16 pictures of 4096 x 4096 x 4 at -j 15"
mkdir -p "$out/posters"
# Symbolic links, not hard ones: an input with other names makes every later run of the
# set list each archive before writing (an output might be one of those names).
for i in $(seq -w 1 16); do ln -sf "$inputs/pictures/poster_4096x4096x4.crx" "$out/posters/p$i.crx"; done
for format in bmp png; do
  peak=0
  for _ in $(seq "$runs"); do
    eval "$(fresh "posters_$format")"
    kib="$(/usr/bin/time -f %M "$crxtools" extract -q -j 15 --format "$format" \
      -C "$out/posters_$format" "$out"/posters/*.crx 2>&1 >/dev/null | tail -1)"
    [ "$kib" -gt "$peak" ] && peak="$kib"
  done
  echo "  $format peak $((peak / 1024)) MiB (highest of $runs runs)"
done
picture=$((4096 * 4096 * 4 / 1048576))
echo "  bound for png: bmp's peak + 15 x ($picture MiB rows + $picture MiB deflated) = bmp's + $((15 * 2 * picture)) MiB"
