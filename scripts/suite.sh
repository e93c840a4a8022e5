# shellcheck shell=bash
# Sourced by test.sh and sanitize.sh: the test packages, and the build and run of the whole
# test suite that both make. Expects $root, the top of the source tree.
. "$root/scripts/deps.sh"
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# run_suite BUILD_DIR [CMAKE_ARG...]: configures BUILD_DIR with the tests (warnings are errors
# under CI=true; CMAKE_EXTRA_ARGS adds more arguments), builds everything and runs every test
# with ctest. Returns non-zero when the build or a test fails.
run_suite() {
  local build="$1"
  shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  # ${CMAKE_EXTRA_ARGS} is split into words on purpose.
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCRX_WERROR="$werror" \
    -DCRX_BUILD_TESTS=ON "$@" ${CMAKE_EXTRA_ARGS:-} >/dev/null || return
  cmake --build "$build" -j "$(build_jobs)" || return
  ctest --test-dir "$build" --output-on-failure -j "$(build_jobs)"
}
