#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/sanitize and runs it. Fails when a test fails or when any process of the run (a test,
# a tool it starts, a death-test child) reports an error, also one whose output no test reads.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/suite.sh"

build="${BUILD_DIR:-$root/build/sanitize}"
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# AddressSanitizer (leaks included) writes its reports into files, also for the test programs
# that the build runs to list their cases. gcc's UndefinedBehaviorSanitizer does not honour
# log_path next to it: its reports go to standard error, and stop the process with status 1,
# which every test that runs a tool checks. Tests that need failing allocations to return null
# add allocator_may_return_null=1 themselves.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"

status=0
run_suite "$build" -DCRX_SANITIZE=ON || status=$?

# A refused allocation that a test asked for leaves a warning, which is not a finding.
found=0
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  if grep -qv -E '^==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes$'       "$report"; then
    echo "--- sanitizer report $report" >&2
    cat "$report" >&2
    found=1
  fi
done
if [ "$found" -ne 0 ]; then
  echo "sanitizer reports found" >&2
  exit 1
fi
exit "$status"
