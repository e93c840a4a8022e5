#!/usr/bin/env bash
# Builds everything and runs every test, in build/test (or BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/suite.sh"

run_suite "${BUILD_DIR:-$root/build/test}"
