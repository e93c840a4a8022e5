#!/usr/bin/env python3
"""CPU time on one core: pictorn against minimal_libdeflate on each full-size picture, and
`crxtools extract -j 1` over all of them against minimal_libdeflate run on each in turn.

The two commands of a pair run one after the other (the order alternating), pinned to one
core with taskset; a run's CPU time is the user + system time of the process tree, as
/usr/bin/time reports it, from wait4's resource usage (microseconds, where /usr/bin/time
prints hundredths). Outputs go to a fresh directory (BENCH_OUT_DIR, default /dev/shm), so
that no writeback of an earlier run falls into a later one. Prints the medians of each and
the median of the pairs' ratios.

    python3 bench/cpu_one_core.py                  11 pairs on core 2
    BENCH_RUNS=21 BENCH_CORE=5 python3 bench/cpu_one_core.py [PICTURE.crx...]

Needs a Release build with the benchmarks in BENCH_BUILD_DIR (default build/bench) and the
inputs that bench/run_tools.sh makes (BENCH_WORK_DIR, default BENCH_BUILD_DIR/run).
"""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get("BENCH_BUILD_DIR", os.path.join(root, "build/bench"))
work = os.environ.get("BENCH_WORK_DIR", os.path.join(build, "run"))
runs = int(os.environ.get("BENCH_RUNS", "11"))
core = os.environ.get("BENCH_CORE", "2")
out_parent = os.environ.get("BENCH_OUT_DIR", "/dev/shm")
pictorn = os.path.join(build, "pictorn/pictorn")
crxtools = os.path.join(build, "crxtools/crxtools")
converter = os.path.join(build, "bench/minimal_libdeflate")


def cpu_seconds(commands, out):
    """User + system seconds of running `commands` (argument lists) one after the other."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    total = 0.0
    for command in commands:
        process = subprocess.Popen(["taskset", "-c", core] + command,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(process.pid, 0)
        total += usage.ru_utime + usage.ru_stime
    return total


def pair(name, a, b, out):
    results = []
    for i in range(runs):
        if i % 2 == 0:
            ta = cpu_seconds(a, out)
            tb = cpu_seconds(b, out)
        else:
            tb = cpu_seconds(b, out)
            ta = cpu_seconds(a, out)
        results.append((ta, tb))
    ma = statistics.median(t[0] for t in results)
    mb = statistics.median(t[1] for t in results)
    ratio = statistics.median(t[0] / t[1] for t in results)
    print(f"{name:<36} {ma * 1000:8.1f} ms  vs {mb * 1000:8.1f} ms   "
          f"median ratio of pairs {ratio:.3f}", flush=True)


def main():
    if not os.access(converter, os.X_OK):
        sys.exit(f"no {converter}: install libdeflate-dev and build the benchmarks")
    pictures = sys.argv[1:] or sorted(glob.glob(os.path.join(work, "inputs/pictures/*.crx")))
    if not pictures:
        sys.exit(f"no pictures in {work}/inputs/pictures: run bench/run_tools.sh once")
    out = tempfile.mkdtemp(prefix="cpu_one_core.", dir=out_parent)
    try:
        print(f"CPU user+system on core {core}, medians of {runs} pairs: "
              "tool vs minimal_libdeflate")
        for picture in pictures:
            name = os.path.basename(picture)[:-len(".crx")]
            pair("pictorn " + name, [[pictorn, picture, os.path.join(out, "p.bmp")]],
                 [[converter, picture, os.path.join(out, "m.bmp")]], out)
        pair("crxtools extract -j 1 (all)",
             [[crxtools, "extract", "-q", "-j", "1", "-C", out] + pictures],
             [[converter, p, os.path.join(out, "m.bmp")] for p in pictures], out)
    finally:
        shutil.rmtree(out, ignore_errors=True)


main()
