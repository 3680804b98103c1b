#!/usr/bin/env bash
# The full fault sweep: every client call of an apply, a restore and a
# verify on the sweep's small tree made to fail once, with status -1 and
# with status 5 (CI tries one of the two at each call point, in turn).
#
# Usage: scripts/fault_sweep.sh [build-dir]     default: build
#   The build must have the tests (-DREGATE_BUILD_TESTS=ON); run it once
#   more over the sanitizer build (build-asan) to sweep under ASan+UBSan.
set -euo pipefail
build="${1:-build}"
test_binary="$build/tests/fault_sweep_e2e_test"
if [[ ! -x "$test_binary" ]]; then
  echo "fault_sweep: $test_binary is not built (configure with -DREGATE_BUILD_TESTS=ON)" >&2
  exit 2
fi
REGATE_FAULT_SWEEP=full "$test_binary"
