#!/usr/bin/env bash
# Whole-tool benchmark: builds Release, makes its inputs, and times each tool as a whole
# process beside the programs that do the least the same job needs, in the same run:
#   pictorn on one picture             vs  minimal_zlib and minimal_fast on it
#   200 sprites, a pictorn process each vs  the same loop of minimal_zlib
#   vessilk on a 100-image archive      vs  the loop of minimal_fast over its images
#   hoardrift on a 287 MB archive       vs  cp of its entries (the same files), and of the
#                                           archive itself
#   hoardrift on 50,000 tiny entries    (what each output costs beyond its bytes)
# and the peak memory of pictorn beside what it must hold (input + stream + canvas); then
# the batch engine:
#   vessilk on every core               vs  vessilk held to one core, and the earlier
#                                           vessilk (one thread), there and on one core
#   crxtools extract -C of 200 sprites  vs  xargs -P $(nproc) -n 1 pictorn, and a shell loop
#   crxtools list and test of scenes.crm vs crxtools extract of it
# and the peak memory of vessilk on every core beside archive + 2 x jobs x largest BMP.
# Medians of BENCH_RUNS runs (default 7) by hyperfine, after one warm-up run.
#
#   bash bench/run_tools.sh                    everything
#   BENCH_RUNS=11 bash bench/run_tools.sh      more runs
#   BENCH_GROUPS=batch bash bench/run_tools.sh the batch engine's part only ("tools": the rest)
# Environment: BENCH_BUILD_DIR (default build/bench), BENCH_WORK_DIR (default
# BENCH_BUILD_DIR/run: inputs and outputs, about 1.3 GB), BENCH_BEFORE (a build directory
# of an earlier version: its three tools are timed in the same run, as "before").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
. "$root/bench/inputs.sh"
need_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

build="${BENCH_BUILD_DIR:-$root/build/bench}"
work="${BENCH_WORK_DIR:-$build/run}"
runs="${BENCH_RUNS:-7}"
groups="${BENCH_GROUPS:-tools batch}"
wants() { [[ " $groups " == *" $1 "* ]]; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCRX_BUILD_TESTS=OFF \
  -DCRX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(build_jobs)" --target pictorn vessilk hoardrift crxtools \
  make_bench_inputs minimal_zlib minimal_fast >/dev/null
pictorn="$build/pictorn/pictorn"
vessilk="$build/vessilk/vessilk"
hoardrift="$build/hoardrift/hoardrift"
crxtools="$build/crxtools/crxtools"
minimal_zlib="$build/bench/minimal_zlib"
minimal_fast="$build/bench/minimal_fast"
before="${BENCH_BEFORE:-}"
# before_command TOOL ARGS...: the earlier version's command, when there is one.
before_command() {
  [ -n "$before" ] || return 0
  local tool="$1"
  shift
  printf '%s\n' -n "${tool}_before" "$before/$tool/$tool $*"
}

# The inputs take half a minute to make; they are made again when their maker changes.
inputs="$work/inputs"
make_inputs_once "$build/bench/make_bench_inputs" "$inputs"
out="$work/out"
rm -rf "$out" "$work"/results
mkdir -p "$out" "$work/results"
# The archives' outputs land next to them: copies of the archives sit in $out.
cp "$inputs/scenes.crm" "$inputs/data.pck" "$inputs/tiny.pck" "$out/"

# time_group NAME HYPERFINE_ARGS... -- COMMANDS...: medians to $work/results/NAME.json.
time_group() {
  local name="$1"
  shift
  local options=()
  while [ "$1" != "--" ]; do
    options+=("$1")
    shift
  done
  shift
  hyperfine --runs "$runs" --warmup 1 --style basic "${options[@]}" \
    --export-json "$work/results/$name.json" "$@" >"$work/results/$name.txt"
}

# Every run writes fresh files, with nothing of the last run still being written back:
# an overwritten file costs ext4 a flush on close, and writeback under way slows writes.
bmp="$out/bmp"
fresh_bmp="rm -rf $bmp $out/scenes+*; mkdir $bmp; sync"
if wants tools; then
for picture in "$inputs"/pictures/*.crx; do
  name="$(basename "$picture" .crx)"
  mapfile -t earlier < <(before_command pictorn "$picture" "$bmp/$name.bmp")
  time_group "$name" --prepare "$fresh_bmp" -- \
    -n pictorn "$pictorn $picture $bmp/$name.bmp" \
    -n minimal_zlib "$minimal_zlib $picture $bmp/$name.bmp" \
    -n minimal_fast "$minimal_fast $picture $bmp/$name.bmp" "${earlier[@]}"
done

# One process per picture, the same shell loop for every program.
loop() { echo "for f in $1/*.crx; do $2 \"\$f\" \"$bmp/\${f##*/}.bmp\"; done"; }
earlier=()
[ -n "$before" ] && earlier=(-n pictorn_before "$(loop "$inputs/sprites" "$before/pictorn/pictorn")")
time_group sprites --prepare "$fresh_bmp" -- \
  -n pictorn "$(loop "$inputs/sprites" "$pictorn")" \
  -n minimal_zlib "$(loop "$inputs/sprites" "$minimal_zlib")" \
  -n minimal_fast "$(loop "$inputs/sprites" "$minimal_fast")" "${earlier[@]}"

mapfile -t earlier < <(before_command vessilk "$out/scenes.crm")
time_group scenes --prepare "$fresh_bmp" -- -n vessilk "$vessilk $out/scenes.crm" "${earlier[@]}"
time_group scene_images --prepare "$fresh_bmp" -- \
  -n minimal_fast "$(loop "$inputs/scene_images" "$minimal_fast")" \
  -n minimal_zlib "$(loop "$inputs/scene_images" "$minimal_zlib")"

fresh_pck="rm -rf $out/data+* $out/copy.pck $out/copies; mkdir $out/copies; sync"
mapfile -t earlier < <(before_command hoardrift "$out/data.pck")
time_group pck --prepare "$fresh_pck" -- \
  -n hoardrift "$hoardrift $out/data.pck" \
  -n cp_files "cp $inputs/pck_entries/* $out/copies/" \
  -n cp "cp $inputs/data.pck $out/copy.pck" "${earlier[@]}"
mapfile -t earlier < <(before_command hoardrift "$out/tiny.pck")
time_group tiny_pck --prepare "rm -rf $out/tiny+*; sync" -- \
  -n hoardrift "$hoardrift $out/tiny.pck" "${earlier[@]}"

# Peak memory (maximum resident set) of pictorn, median of the runs, in KB.
for picture in "$inputs"/pictures/*.crx; do
  name="$(basename "$picture" .crx)"
  for _ in $(seq "$runs"); do
    /usr/bin/time -f %M "$pictorn" "$picture" "$bmp/$name.bmp" 2>&1 >/dev/null | tail -1
  done >"$work/results/$name.rss"
done

# Peak memory on pictures whose 20-byte header claims 65535 x 16383 pixels (a 3 GiB canvas)
# over an empty, a damaged and a valid tiny zlib stream: what is held must follow what the
# stream produces, never what the header claims.
python3 - "$work/claims" <<'EOF'
import os, struct, sys, zlib
os.makedirs(sys.argv[1], exist_ok=True)
header = b"CRXG" + struct.pack("<8H", 0, 0, 65535, 16383, 2, 0, 0, 0)
tiny = zlib.compress(bytes(10))
for name, stream in (("empty", b""), ("damaged", tiny[:2] + b"\xff" * 8), ("tiny", tiny)):
    with open(os.path.join(sys.argv[1], name + ".crx"), "wb") as f:
        f.write(header + stream)
EOF
for claim in empty damaged tiny; do
  for _ in $(seq "$runs"); do
    /usr/bin/time -f %M "$pictorn" "$work/claims/$claim.crx" /dev/null 2>&1 >/dev/null | tail -1
  done >"$work/results/claim_$claim.rss"
done

python3 - "$work/results" "$inputs" <<'EOF'
import json, os, statistics, struct, sys

results, inputs = sys.argv[1], sys.argv[2]

def medians(group):
    with open(os.path.join(results, group + ".json")) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}

def before(m, tool, base):
    if tool + "_before" in m:
        row(f"{tool} before / after", m[tool + "_before"], m[tool], None)

def row(label, seconds, base, target):
    ratio = seconds / base
    verdict = "" if target is None else ("  ok" if ratio <= target else "  OVER")
    limit = "" if target is None else f"  (target <= {target:.2f})"
    print(f"  {label:<34} {seconds * 1000:9.1f} ms  {ratio:6.3f}x{limit}{verdict}")

print("\nWhole processes, medians of the runs (ratios to the first line of each group)\n")
pictures = sorted(f[:-4] for f in os.listdir(os.path.join(inputs, "pictures")))
for name in pictures:
    m = medians(name)
    print(f"{name}.crx")
    print(f"  {'minimal_zlib':<34} {m['minimal_zlib'] * 1000:9.1f} ms")
    row("minimal_fast", m["minimal_fast"], m["minimal_zlib"], None)
    four = name.endswith("x4") and not name.startswith("sprite")
    row("pictorn / minimal_zlib", m["pictorn"], m["minimal_zlib"], 0.85 if four else None)
    row("pictorn / minimal_fast", m["pictorn"], m["minimal_fast"], 1.25 if four else None)
    before(m, "pictorn", m["pictorn"])

m = medians("sprites")
print("200 sprites of 256x256x4, one process each")
print(f"  {'minimal_zlib loop':<34} {m['minimal_zlib'] * 1000:9.1f} ms")
row("minimal_fast loop", m["minimal_fast"], m["minimal_zlib"], None)
row("pictorn loop / minimal_zlib loop", m["pictorn"], m["minimal_zlib"], 1.0)
before(m, "pictorn", m["pictorn"])

scenes = medians("scenes")
v = scenes["vessilk"]
m = medians("scene_images")
print("scenes.crm, 100 images (30 of them differences)")
print(f"  {'minimal_fast over its images':<34} {m['minimal_fast'] * 1000:9.1f} ms")
row("minimal_zlib over its images", m["minimal_zlib"], m["minimal_fast"], None)
row("vessilk / minimal_fast", v, m["minimal_fast"], 1.15)
before(scenes, "vessilk", v)

m = medians("pck")
size = os.path.getsize(os.path.join(inputs, "data.pck"))
print(f"data.pck, 240 entries, {size / 1e6:.0f} MB, written to fresh files")
print(f"  {'cp of its entries (240 files)':<34} {m['cp_files'] * 1000:9.1f} ms")
row("cp of the archive (one file)", m["cp"], m["cp_files"], None)
row("hoardrift / cp of its entries", m["hoardrift"], m["cp_files"], 1.2)
row("hoardrift / cp of the archive", m["hoardrift"], m["cp"], None)
before(m, "hoardrift", m["hoardrift"])

m = medians("tiny_pck")
print("tiny.pck, 50,000 entries of 16 to 271 bytes, written to fresh files")
print(f"  {'hoardrift':<34} {m['hoardrift'] * 1000:9.1f} ms")
before(m, "hoardrift", m["hoardrift"])

print("\nPeak memory of pictorn (maximum resident set, median) against what it holds")
for name in pictures:
    path = os.path.join(inputs, "pictures", name + ".crx")
    with open(path, "rb") as f:
        header = f.read(20)
    width, height = struct.unpack_from("<HH", header, 8)
    bpp = 4 if struct.unpack_from("<H", header, 16)[0] else 3
    stream = (width * bpp + 1) * height
    canvas = ((width * bpp + 3) & ~3) * height
    held = os.path.getsize(path) + stream + canvas
    with open(os.path.join(results, name + ".rss")) as f:
        rss = statistics.median(int(line) for line in f if line.strip()) * 1024
    over = (rss - held) / 2**20
    verdict = "ok" if over <= 8 else "OVER"
    print(f"  {name:<28} {rss / 2**20:7.1f} MiB = input + stream + canvas "
          f"({held / 2**20:.1f} MiB) {over:+6.1f} MiB  (target <= +8)  {verdict}")

print("\nPeak memory of pictorn on a header claiming 65535 x 16383 pixels (median)")
for claim in ("empty", "damaged", "tiny"):
    with open(os.path.join(results, "claim_" + claim + ".rss")) as f:
        rss = statistics.median(int(line) for line in f if line.strip()) * 1024
    verdict = "ok" if rss < 64 * 2**20 else "OVER"
    print(f"  {claim + ' stream':<28} {rss / 2**20:7.1f} MiB  (target < 64)  {verdict}")
EOF
fi

if wants batch; then
# vessilk decodes on every core it may use; held to one core it is a plain loop, as it was
# before the batch engine. With BENCH_BEFORE, the earlier vessilk (one thread) too.
cores="$(nproc)"
earlier=()
if [ -n "$before" ]; then
  earlier=(-n vessilk_before "$before/vessilk/vessilk $out/scenes.crm"
    -n vessilk_before_one_core "taskset -c 0 $before/vessilk/vessilk $out/scenes.crm")
fi
time_group vessilk_cores --prepare "$fresh_bmp" -- \
  -n vessilk "$vessilk $out/scenes.crm" \
  -n vessilk_one_core "taskset -c 0 $vessilk $out/scenes.crm" "${earlier[@]}"
for _ in $(seq "$runs"); do
  eval "$fresh_bmp"
  /usr/bin/time -f %M "$vessilk" "$out/scenes.crm" 2>&1 >/dev/null | tail -1
done >"$work/results/vessilk.rss"

# 200 pictures as files of their own: one crxtools process against one pictorn process
# each, $cores at a time (xargs) and one after another (a shell loop). Every variant
# writes the same 200 BMP files, fresh.
sprites="$out/sprites"
mkdir -p "$sprites"
cp "$inputs"/sprites/*.crx "$sprites/"
fresh_sprites="rm -rf $out/sprites_out $sprites/*.bmp; sync"
time_group batch_sprites --prepare "$fresh_sprites" -- \
  -n crxtools "$crxtools extract -C $out/sprites_out $sprites/*.crx" \
  -n xargs_pictorn "printf '%s\\n' $sprites/*.crx | xargs -P $cores -n 1 $pictorn" \
  -n loop_pictorn "for f in $sprites/*.crx; do $pictorn \$f; done"

# What list and test cost against extract of the same archive.
time_group batch_scenes --prepare "$fresh_bmp" -- \
  -n extract "$crxtools extract $out/scenes.crm" \
  -n test "$crxtools test -q $out/scenes.crm" \
  -n list "$crxtools list $out/scenes.crm"

python3 - "$work/results" "$inputs" "$cores" <<'EOF'
import json, os, statistics, struct, sys
# (the batch engine's part)
results, inputs, cores = sys.argv[1], sys.argv[2], int(sys.argv[3])

def medians(group):
    with open(os.path.join(results, group + ".json")) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}

def row(label, seconds, base, target):
    ratio = seconds / base
    verdict = "" if target is None else ("  ok" if ratio <= target else "  OVER")
    limit = "" if target is None else f"  (target <= {target:.2f})"
    print(f"  {label:<40} {seconds * 1000:9.1f} ms  {ratio:6.3f}x{limit}{verdict}")

print(f"\nThe batch engine, {cores} cores, medians of the runs\n")
m = medians("vessilk_cores")
print("vessilk on scenes.crm (100 images, 30 of them differences)")
earlier = "vessilk_before" in m
one = m["vessilk_before"] if earlier else m["vessilk_one_core"]
label = "one thread (earlier vessilk)" if earlier else "one thread (vessilk, taskset -c 0)"
print(f"  {label:<40} {one * 1000:9.1f} ms")
row("vessilk, every core / one thread", m["vessilk"], one, 0.35)
row("vessilk, taskset -c 0 / one thread", m["vessilk_one_core"], one, None)
if "vessilk_before_one_core" in m:
    row("both on one core: vessilk / earlier", m["vessilk_one_core"],
        m["vessilk_before_one_core"], 1.05)

# The archive, and the largest BMP file it makes (a difference's is its base's size).
with open(os.path.join(inputs, "scenes.crm"), "rb") as f:
    data = f.read()
largest = 0
for i in range(struct.unpack_from("<I", data, 8)[0]):
    offset = struct.unpack_from("<I", data, 16 + 32 * i)[0]
    blob = data[offset:offset + 64]
    if blob[:4] == b"CRXD":
        blob = data[offset + 32:offset + 96]
    if blob[:4] == b"CRXG":
        width, height = struct.unpack_from("<HH", blob, 8)
        bpp = 4 if struct.unpack_from("<H", blob, 16)[0] else 3
        largest = max(largest, 54 + ((width * bpp + 3) & ~3) * height)
with open(os.path.join(results, "vessilk.rss")) as f:
    rss = statistics.median(int(line) for line in f if line.strip()) * 1024
bound = len(data) + 2 * cores * largest + 32 * 2**20
verdict = "ok" if rss <= bound else "OVER"
print(f"  {'peak memory, every core':<40} {rss / 2**20:7.1f} MiB  (target <= archive "
      f"{len(data) / 2**20:.1f} + 2 x {cores} x {largest / 2**20:.2f} + 32 = "
      f"{bound / 2**20:.1f} MiB)  {verdict}")

m = medians("batch_sprites")
print("200 sprites of 256x256x4, each a file of its own")
print(f"  {'a shell loop of pictorn':<40} {m['loop_pictorn'] * 1000:9.1f} ms")
row(f"xargs -P {cores} -n 1 pictorn / loop", m["xargs_pictorn"], m["loop_pictorn"], None)
row("crxtools extract -C / xargs", m["crxtools"], m["xargs_pictorn"], 0.8)
row("crxtools extract -C / shell loop", m["crxtools"], m["loop_pictorn"], 0.15)

m = medians("batch_scenes")
print("crxtools on scenes.crm")
print(f"  {'extract':<40} {m['extract'] * 1000:9.1f} ms")
row("list / extract", m["list"], m["extract"], 0.02)
row("test / extract", m["test"], m["extract"], 0.7)
EOF
fi
