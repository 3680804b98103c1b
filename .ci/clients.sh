#!/usr/bin/env bash
# The client-library variants on Linux, beside the default build:
#
#   shared    the emulator as libkvclient_emu.so: every test, the end-to-end
#             tests and the import check among them (build-shared/)
#   platform  the programs built as a site builds them, REGATE_CLIENT=platform
#             naming libkvclient_emu.so as if it were the site's library
#             (build-platform/): the import check, then the demo tree migrated
#             and planned, byte for byte as by the default build's programs
#
#   .ci/clients.sh [shared] [platform]     (both when none is named)
#
# Reads no input. The default build is build/ (made here when missing).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
jobs=${REGATE_JOBS:-$(nproc)}
legs=("$@")
[ ${#legs[@]} -gt 0 ] || legs=(shared platform)
step() { printf '\n== clients: %s\n' "$*"; }
timing=()

shared_leg() {
  step "shared: configure and build"
  cmake -S . -B build-shared -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DREGATE_CLIENT=shared -DREGATE_BUILD_BENCH=OFF >/dev/null
  cmake --build build-shared -j "$jobs"
  step "shared: tests against libkvclient_emu.so"
  ctest --test-dir build-shared --output-on-failure -j "$jobs" --timeout 300 </dev/null
}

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
  demo_run "$repo/build" "$repo/build-platform/demo-reference"
  demo_run "$repo/build-platform" "$repo/build-platform/demo-run"
  local f
  for f in console.out Migration.log plan.out plan.json tree.json; do
    if ! cmp "build-platform/demo-reference/$f" "build-platform/demo-run/$f"; then
      echo "clients: the platform build's $f differs from the default build's" >&2
      exit 1
    fi
  done
  grep -q 'QORAGW PORT=LPR' build-platform/demo-run/tree.json ||
    { echo "clients: the demo tree was not migrated" >&2; exit 1; }
  echo "clients: console, log, plan and tree the same as the default build's"
}

for leg in "${legs[@]}"; do
  started=$(date +%s)
  case $leg in
    shared) shared_leg ;;
    platform) platform_leg ;;
    *) echo "clients: unknown leg '$leg' (shared, platform)" >&2; exit 2 ;;
  esac
  timing+=("$leg $(( $(date +%s) - started ))s")
done
step "times: ${timing[*]}"
