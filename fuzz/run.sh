#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET...]: builds the fuzz targets with clang in build/fuzz (or
# BUILD_DIR), makes their seeds, fuzzes each target for SECONDS, and prints per target the
# executions and executions per second, the coverage, the corpus size and the findings.
# Exits non-zero on any finding.
#
# The corpus of each target grows in build/fuzz/corpus/<target> and is kept between runs;
# findings are saved in build/fuzz/findings/<target>/. FUZZ_JOBS targets run at a time
# (default 3, so that the whole run takes two rounds of SECONDS); FUZZ_FLAGS adds libFuzzer
# flags (e.g. -use_value_profile=1), which win over the ones given here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"

seconds="${1:-}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
shift
need_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

build="${BUILD_DIR:-$root/build/fuzz}"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCRX_BUILD_FUZZ=ON -DCRX_BUILD_TESTS=OFF -DCRX_WERROR="$werror" >/dev/null

# The targets and the longest input each is given, as fuzz/CMakeLists.txt lists them.
declare -A max_len=()
all_targets=()
while read -r target length; do
  all_targets+=("$target")
  max_len[$target]="$length"
done <"$build/fuzz/targets.txt"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  if [ -z "${max_len[$target]:-}" ]; then
    echo "$0: no fuzz target $target (the targets: ${all_targets[*]})" >&2
    exit 2
  fi
done
if ! cmake --build "$build" -j "$(build_jobs)" --target make_seeds "${targets[@]}" \
    >"$build/build.log" 2>&1; then
  tail -60 "$build/build.log" >&2
  exit 1
fi

seeds="$build/seeds"
"$build/fuzz/make_seeds" "$seeds"

# Archive targets write many small files: a memory file system keeps that fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:print_stacktrace=1:halt_on_error=1"

run_target() {
  local target="$1"
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  local inputs=("$corpus" "$seeds/$target")
  [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
  local status=0 began
  began=$(date +%s)
  # Inputs that run faster are picked more often (-entropic_scale_per_exec_time): those that
  # reach the sliced decoding cost some 2.6 ms each, and would otherwise take most of the
  # time of the decoding targets for a small part of their coverage (fuzz/README.md).
  # ${FUZZ_FLAGS} is split into words on purpose.
  # shellcheck disable=SC2086
  "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len="${max_len[$target]}" -entropic_scale_per_exec_time=1 -close_fd_mask=3 \
    -print_final_stats=1 \
    -artifact_prefix="$findings/" ${FUZZ_FLAGS:-} "${inputs[@]}" \
    >"$build/logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$build/logs/$target.status"
  echo $(( $(date +%s) - began )) >"$build/logs/$target.seconds"
}

mkdir -p "$build/logs"
parallel="${FUZZ_JOBS:-3}"
started_at=$(date +%s)
running=0
for target in "${targets[@]}"; do
  rm -f "$build/logs/$target".*
  # Findings of earlier runs are kept apart from this run's.
  if compgen -G "$build/findings/$target/*" >/dev/null; then
    mkdir -p "$build/findings-old/$target"
    mv "$build/findings/$target/"* "$build/findings-old/$target/"
  fi
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=0
printf '%-22s %12s %7s %7s %7s %8s %12s  %s\n' target executions seconds exec/s cov ft corpus \
  findings
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  status="$(cat "$build/logs/$target.status" 2>/dev/null || echo 1)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  # The last status line: "#N  DONE  cov: C ft: F corp: U/S ..." (or the last pulse).
  line="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")"
  # The corpus as libFuzzer holds it in the end: "corp: UNITS/BYTES".
  corpus="$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$line")"
  found="$(find "$build/findings/$target" -type f | wc -l)"
  secs="$(cat "$build/logs/$target.seconds" 2>/dev/null || echo -)"
  summary="none"
  if [ "$status" -ne 0 ] || [ "$found" -gt 0 ]; then
    failed=1
    summary="$found saved, exit $status: $(grep -m1 -E 'ERROR: |runtime error|SUMMARY' "$log" ||
      echo "see $log")"
  fi
  printf '%-22s %12s %7s %7s %7s %8s %12s  %s\n' "$target" "${execs:--}" "$secs" "${rate:--}" \
    "${cov:--}" "${ft:--}" "${corpus:--}" "$summary"
done
echo "fuzzed ${#targets[@]} targets for ${seconds}s each in $(( $(date +%s) - started_at ))s;" \
  "logs in $build/logs, findings in $build/findings"
if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    if [ "$(cat "$build/logs/$target.status" 2>/dev/null || echo 1)" -ne 0 ]; then
      echo "--- $target: end of $build/logs/$target.log" >&2
      tail -40 "$build/logs/$target.log" >&2
    fi
  done
  exit 1
fi
