#!/usr/bin/env bash
# The client-library variants on Linux, beside the default build:
#
#   shared    the emulator as libkvclient_emu.so: every test, the end-to-end
#             tests and the import check among them (build-shared/)
#   platform  the programs built as a site builds them, REGATE_CLIENT=platform
#             naming libkvclient_emu.so as if it were the site's library
#             (build-platform/): the import check, then the demo tree migrated
#             and planned, byte for byte as by the default build's programs
#   runtime   the programs that load the client libraries when they start,
#             REGATE_CLIENT=runtime (build-runtime/): every test of that build,
#             the end-to-end tests with libkvclient_emu.so named by path, then
#             the demo tree migrated and planned, byte for byte as by the
#             default build's programs
#
#   .ci/clients.sh [shared] [platform] [runtime]     (all when none is named)
#
# Reads no input. The default build is build/ (made here when missing).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
jobs=${REGATE_JOBS:-$(nproc)}
legs=("$@")
[ ${#legs[@]} -gt 0 ] || legs=(shared platform runtime)
step() { printf '\n== clients: %s\n' "$*"; }
timing=()

# build_and_test VARIANT WHAT: build-VARIANT/ configured REGATE_CLIENT=VARIANT,
# built, and every test of it run.
build_and_test() {
  step "$1: configure and build"
  cmake -S . -B "build-$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DREGATE_CLIENT="$1" -DREGATE_BUILD_BENCH=OFF >/dev/null
  cmake --build "build-$1" -j "$jobs"
  step "$1: tests, $2"
  ctest --test-dir "build-$1" --output-on-failure -j "$jobs" --timeout 300 </dev/null
}

shared_leg() { build_and_test shared "against libkvclient_emu.so"; }

# The demo tree migrated and planned by the programs in BIN_DIR's app/ and
# ctl/, in the run directory RUN; kvtree always from the default build.
demo_run() {
  local build=$1 run=$2 manager
  rm -rf "$run" && mkdir -p "$run"
  build/emulator/kvtree create "$run/DemoTree.kvtree" demo/demo.json >/dev/null
  manager=$(sed -n 's/.*"name": *"\(\.[^"]*\)".*/\1/p' demo/demo.json | head -n 1)
  (
    cd "$run"
    "$build/ctl/regatectl" plan --manager "$manager" --tree DemoTree --format json \
      --output plan.json >plan.out 2>&1 || echo "status $?" >>plan.out
    # The plan's one moment in time is the only byte allowed to differ.
    sed -i 's/"created":"[^"]*"/"created":""/' plan.json
    printf 'y%s\nDemoTree\nx' "$manager" | "$build/app/regate" Migration.log >console.out 2>&1 ||
      echo "status $?" >>console.out
  )
  build/emulator/kvtree export "$run/DemoTree.kvtree" >"$run/tree.json"
}

platform_leg() {
  [ -f build-shared/emulator/libkvclient_emu.so ] || shared_leg
  cmake --build build -j "$jobs" --target regate regatectl kvtree >/dev/null 2>&1 || {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs" --target regate regatectl kvtree
  }
  step "platform: configure with the emulator's library as the site's, and build"
  cmake -S . -B build-platform -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DREGATE_CLIENT=platform -DREGATE_CLIENT_LIBRARIES="$repo/build-shared/emulator/libkvclient_emu.so" \
    -DREGATE_BUILD_TESTS=OFF -DREGATE_BUILD_BENCH=OFF >/dev/null
  cmake --build build-platform -j "$jobs" --target regate regate_tolgate regatectl
  step "platform: what the programs import"
  scripts/check_client_imports.sh build-shared/emulator/libkvclient_emu.so \
    build-platform/app/regate build-platform/app/regate_tolgate build-platform/ctl/regatectl
  if nm -C build-platform/app/regate build-platform/ctl/regatectl | grep -E ' [TtWw] (KV[A-Z]|Kvdp|KvEmu)' >&2; then
    echo "clients: the platform build holds emulator code" >&2
    exit 1
  fi
  step "platform: the demo tree, against the default build's bytes"
  compare_demo build-platform platform
}

# The demo tree in RUN by the programs of BUILD and by the default build's,
# which must leave the same bytes.
compare_demo() {
  local build=$1 name=$2 f
  demo_run "$repo/build" "$repo/$build/demo-reference"
  demo_run "$repo/$build" "$repo/$build/demo-run"
  for f in console.out Migration.log plan.out plan.json tree.json; do
    if ! cmp "$build/demo-reference/$f" "$build/demo-run/$f"; then
      echo "clients: the $name build's $f differs from the default build's" >&2
      exit 1
    fi
  done
  grep -q 'QORAGW PORT=LPR' "$build/demo-run/tree.json" ||
    { echo "clients: the demo tree was not migrated" >&2; exit 1; }
  echo "clients: console, log, plan and tree the same as the default build's"
}

runtime_leg() {
  build_and_test runtime "the programs loading libkvclient_emu.so by path"
  cmake --build build -j "$jobs" --target regate regatectl kvtree >/dev/null 2>&1 || {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs" --target regate regatectl kvtree
  }
  step "runtime: the demo tree, against the default build's bytes"
  REGATE_CLIENT_LIBRARIES="$repo/build-runtime/emulator/libkvclient_emu.so" compare_demo build-runtime runtime
}

for leg in "${legs[@]}"; do
  started=$(date +%s)
  case $leg in
    shared) shared_leg ;;
    platform) platform_leg ;;
    runtime) runtime_leg ;;
    *) echo "clients: unknown leg '$leg' (shared, platform, runtime)" >&2; exit 2 ;;
  esac
  timing+=("$leg $(( $(date +%s) - started ))s")
done
step "times: ${timing[*]}"
