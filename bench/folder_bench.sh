#!/usr/bin/env bash
# Folder benchmark: crxtools on a game's data folder of 10,000 small files (8,000 CRX
# images, CRXB and PCK archives and 2,000 other files, 100 directories), given as one
# directory FILE, so no argument limit is met:
#   crxtools list game/             median wall time (target <= 1 s)
#   crxtools test game/             median wall time
#   crxtools extract -C out game/   median wall time, and its peak memory (maximum
#                                   resident set, median) against 64 MiB + the engine's
#                                   bound (2 x jobs x the largest output)
# Medians of BENCH_RUNS runs (default 7) by hyperfine, after one warm-up run.
#
#   bash bench/folder_bench.sh
# Environment: BENCH_BUILD_DIR (default build/bench), BENCH_WORK_DIR (default
# BENCH_BUILD_DIR/folder: the folder and the outputs, about 300 MB).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
. "$root/bench/inputs.sh"
need_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

build="${BENCH_BUILD_DIR:-$root/build/bench}"
work="${BENCH_WORK_DIR:-$build/folder}"
runs="${BENCH_RUNS:-7}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCRX_BUILD_TESTS=OFF \
  -DCRX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(build_jobs)" --target crxtools make_folder_inputs >/dev/null
crxtools="$build/crxtools/crxtools"

make_inputs_once "$build/bench/make_folder_inputs" "$work" "the folder"
cd "$work"
echo "$(find game -type f | wc -l) files in $(find game -mindepth 1 -type d | wc -l) directories"

hyperfine --runs "$runs" --warmup 1 --style basic --export-json results.json \
  --prepare "rm -rf out" \
  -n list "$crxtools list game/" \
  -n test "$crxtools test -q game/" \
  -n extract "$crxtools extract -q -C out game/" >/dev/null

for _ in $(seq "$runs"); do
  rm -rf out
  /usr/bin/time -f %M "$crxtools" extract -q -C out game/ 2>&1 >/dev/null | tail -1
done >extract.rss
echo "$(find out -type f | wc -l) files written"

python3 - "$(nproc)" <<'PY'
import json, statistics, sys
cores = int(sys.argv[1])
results = {r["command"]: statistics.median(r["times"]) for r in json.load(open("results.json"))["results"]}
print(f"  {'crxtools list game/':<34} {results['list'] * 1000:8.1f} ms  (target <= 1000 ms)  "
      f"{'ok' if results['list'] <= 1 else 'OVER'}")
print(f"  {'crxtools test -q game/':<34} {results['test'] * 1000:8.1f} ms")
print(f"  {'crxtools extract -q -C out game/':<34} {results['extract'] * 1000:8.1f} ms")
rss = statistics.median(int(line) for line in open("extract.rss") if line.strip()) * 1024
largest = 54 + 64 * 4 * 48  # the largest output: a 64 x 48 picture, 4-byte rows rounded
bound = 64 * 2**20 + 2 * cores * largest
print(f"  {'peak memory of the extraction':<34} {rss / 2**20:8.1f} MiB  (target <= 64 MiB + "
      f"2 x {cores} x {largest} B = {bound / 2**20:.1f} MiB)  {'ok' if rss <= bound else 'OVER'}")
PY
