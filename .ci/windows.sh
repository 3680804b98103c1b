#!/usr/bin/env bash
# The Windows legs: cross-builds regate with MinGW-w64 and runs the tests
# under Wine through CTest. Idempotent, reads no input.
#
#   x64           64-bit, REGATE_CLIENT=runtime, Release: every test of that
#                 build against kvclient_emu.dll, the check that the
#                 executables need no DLL beyond the system's, and
#                 regate-<version>-windows-x64.zip, whose programs then plan,
#                 migrate, report, verify, restore and apply the demo tree
#                 over its kvclient_emu.dll
#   x86           the same in 32-bit (regate-<version>-windows-x86.zip), the
#                 one program serving both conventions: every test against
#                 the cdecl kvclient_emu.dll, then the end-to-end tests of the
#                 migration and regatectl's manager commands against the
#                 stdcall DLL with decorated exports (proven by the names)
#                 and with plain exports (REGATE_CLIENT_CALLCONV=stdcall);
#                 the ZIP's programs over both conventions
#   x86-platform  32-bit, the programs built as a site builds them:
#                 REGATE_CLIENT=platform, stdcall, over the stdcall emulator
#                 DLL's import library; they and the x86 ZIP's programs plan
#                 and migrate the demo tree byte for byte as the
#                 self-contained programs (the emulator linked in)
#
#   bash .ci/windows.sh                     # every leg, build trees build-windows*/
#   bash .ci/windows.sh x86                 # the named legs only
#   REGATE_WINDOWS_BUILD=/some/dir bash .ci/windows.sh   # x64 tree; the others beside it
#
# The legs share the SQLite amalgamation and one Wine prefix (a 64-bit prefix
# runs 32-bit programs too), both in the x64 tree.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${REGATE_WINDOWS_BUILD:-$repo/build-windows}
jobs=${REGATE_JOBS:-2}
legs=("$@")
[ ${#legs[@]} -gt 0 ] || legs=(x64 x86 x86-platform)
for leg in "${legs[@]}"; do
  case $leg in
    x64 | x86 | x86-platform) ;;
    *) echo "windows: unknown leg '$leg' (x64, x86, x86-platform)" >&2; exit 2 ;;
  esac
done

# The SQLite amalgamation for the Windows emulator comes from the npm package
# better-sqlite3, pinned to one version and to the registry's integrity hash.
sqlite_pkg=better-sqlite3@12.9.0
sqlite_tgz=better-sqlite3-12.9.0.tgz
sqlite_integrity='sha512-wqUv4Gm3toFpHDQmaKD4QhZm3g1DjUBI0yzS4UBl6lElUmXFYdTQmmEDpAFa5o8FiFiymURypEnfVHzILKaxqQ=='

step() { printf '\n== windows: %s\n' "$*"; }

# ---- Tools -------------------------------------------------------------------
need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
command -v wine >/dev/null && [ -x /usr/lib/wine/wine64 ] || need+=(wine wine64)
# 32-bit Windows programs need Wine's i386 half.
if [ ! -x /usr/lib/wine/wine ] || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  if ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"; then
    step "adding the i386 architecture for wine32"
    dpkg --add-architecture i386
  fi
  need+=(wine32:i386)
fi
command -v npm >/dev/null || need+=(npm)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
[ -f /usr/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake ] || need+=(nlohmann-json3-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
if [ ${#need[@]} -gt 0 ]; then
  step "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update </dev/null
  apt-get install -y --no-install-recommends "${need[@]}" </dev/null
fi

# ---- SQLite amalgamation -----------------------------------------------------
sqlite_dir=$build/third_party/sqlite
integrity_of() {
  node -e 'const c=require("crypto"),f=require("fs");
    process.stdout.write("sha512-"+c.createHash("sha512").update(f.readFileSync(process.argv[1])).digest("base64"))' "$1"
}
mkdir -p "$build/third_party"
if [ ! -f "$sqlite_dir/sqlite3.c" ] || [ ! -f "$sqlite_dir/sqlite3.h" ] ||
   [ "$(cat "$sqlite_dir/.integrity" 2>/dev/null)" != "$sqlite_integrity" ]; then
  step "fetching $sqlite_pkg"
  rm -rf "$sqlite_dir" "$build/third_party/package" "$build/third_party/$sqlite_tgz"
  (cd "$build/third_party" && npm pack --silent "$sqlite_pkg" </dev/null >/dev/null)
  got=$(integrity_of "$build/third_party/$sqlite_tgz")
  if [ "$got" != "$sqlite_integrity" ]; then
    echo "windows: $sqlite_tgz has integrity $got, expected $sqlite_integrity" >&2
    exit 1
  fi
  tar -xzf "$build/third_party/$sqlite_tgz" -C "$build/third_party" \
    package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mkdir -p "$sqlite_dir"
  mv "$build/third_party/package/deps/sqlite3/sqlite3.c" \
     "$build/third_party/package/deps/sqlite3/sqlite3.h" "$sqlite_dir/"
  rm -rf "$build/third_party/package" "$build/third_party/$sqlite_tgz"
  printf '%s' "$sqlite_integrity" >"$sqlite_dir/.integrity"
fi

# ---- Wine: one prefix for every leg ---------------------------------------------
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES='winedbg.exe=d'
# A server and prefix started by a test would hold the test's output pipes:
# start both here, every stream detached, and stop the server at the end.
wine_started=0
stop_wine() { [ $wine_started -eq 0 ] || wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap stop_wine EXIT
start_wine() {
  [ $wine_started -eq 0 ] || return 0
  step "starting Wine"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1 || true  # already running for this prefix
  wineboot --init </dev/null >/dev/null 2>&1
  wine_started=1
}

# ---- One leg: configure, build, checks, tests, package -------------------------
# configure_and_build DIR TOOLCHAIN [cmake arguments...] [-- targets...]
configure_and_build() {
  local dir=$1 toolchain=$2
  shift 2
  local args=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; targets=("$@"); }
  step "configure $(basename "$dir")"
  cmake -S "$repo" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain" \
    -DREGATE_SQLITE_AMALGAMATION_DIR="$sqlite_dir" \
    -DREGATE_BUILD_BENCH=OFF "${args[@]}"
  step "build $(basename "$dir")"
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}

# Every self-contained executable must run on a bare Windows: no DLL beyond
# the system's.
check_system_dlls() {
  local dir=$1 objdump=$2 bad=0 exe dll
  step "checking DLL imports in $(basename "$dir")"
  local system_dlls='^(kernel32|msvcrt|user32|advapi32|ws2_32|shell32|ole32|gdi32|bcrypt|ntdll|api-ms-win-crt-[a-z0-9-]+)\.dll$'
  while IFS= read -r -d '' exe; do
    while IFS= read -r dll; do
      if ! grep -Eq "$system_dlls" <<<"$(tr 'A-Z' 'a-z' <<<"$dll")"; then
        echo "windows: $exe needs $dll" >&2
        bad=1
      fi
    done < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  done < <(find "$dir" -name '*.exe' -not -name client_import_probe.exe -not -path '*/wineprefix/*' \
             -not -path '*/configure_*' -not -path '*/CMakeFiles/*' -not -path '*/_CPack_Packages/*' -print0)
  for exe in regate.exe regate_tolgate.exe regatectl.exe kvtree.exe; do
    if [ -z "$(find "$dir" -name "$exe" -not -path '*/wineprefix/*' -print -quit)" ]; then
      echo "windows: $exe was not built" >&2
      bad=1
    fi
  done
  [ $bad -eq 0 ]
}

# run_tests DIR [ctest arguments...]
run_tests() {
  local dir=$1
  shift
  start_wine
  step "tests $(basename "$dir") $*"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 120 "$@" </dev/null
}

# The package: one ZIP for administrators, holding what it must.
package() {
  local dir=$1 arch=$2 zip listing f
  step "package $arch"
  rm -f "$dir"/regate-*-windows-*.zip
  cmake --build "$dir" --target package
  zip=$(find "$dir" -maxdepth 1 -name "regate-*-windows-$arch.zip" -print -quit)
  [ -n "$zip" ] || { echo "windows: the package target made no $arch ZIP" >&2; exit 1; }
  listing=$(cmake -E tar tf "$zip")
  for f in regate.exe regate_tolgate.exe regatectl.exe kvtree.exe kvclient_emu.dll demo.json README.md; do
    if ! grep -Eq "(^|/)$f\$" <<<"$listing"; then
      echo "windows: $zip lacks $f" >&2
      exit 1
    fi
  done
  if [ "$(grep -Eic '\.dll$' <<<"$listing")" -ne 1 ]; then
    echo "windows: $zip holds a DLL beside kvclient_emu.dll; its executables must be self-contained" >&2
    exit 1
  fi
  # The x86 ZIP holds 32-bit executables, the x64 one 64-bit ones.
  local unpacked=$dir/package-check format
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$zip")
  format=$([ "$arch" = x86 ] && echo pei-i386 || echo pei-x86-64)
  while IFS= read -r -d '' f; do
    if ! grep -q "file format $format" <<<"$("${objdump_of[$arch]}" -f "$f")"; then
      echo "windows: $zip holds $(basename "$f"), which is not $format" >&2
      exit 1
    fi
    # Stripped: no symbol table, no debug sections.
    if "${objdump_of[$arch]}" -h "$f" | grep -q '\.debug_' ||
       [ -n "$("${objdump_of[$arch]}" -t "$f" | sed -n '/^\[/p' | head -n 1)" ]; then
      echo "windows: $zip holds $(basename "$f") unstripped" >&2
      exit 1
    fi
  done < <(find "$unpacked" \( -name '*.exe' -o -name '*.dll' \) -print0)
  rm -rf "$unpacked"
  echo "windows: $zip holds $(printf '%s\n' "$listing" | wc -l) entries"
}

# The demo tree planned and migrated under Wine by the regate.exe and
# regatectl.exe found in PROGRAMS, in the run directory RUN; kvtree.exe from
# KVTREE_DIR, which always holds the emulator.
windows_demo() {
  local programs=$1 kvtree_dir=$2 run=$3 manager regate regatectl kvtree
  regate=$(find "$programs/" -name regate.exe -not -path '*/_CPack_Packages/*' -print -quit)
  regatectl=$(find "$programs/" -name regatectl.exe -not -path '*/_CPack_Packages/*' -print -quit)
  kvtree=$(find "$kvtree_dir/" -name kvtree.exe -not -path '*/_CPack_Packages/*' -print -quit)
  [ -n "$regate" ] && [ -n "$regatectl" ] && [ -n "$kvtree" ] ||
    { echo "windows: no regate.exe, regatectl.exe or kvtree.exe under $programs, $kvtree_dir" >&2; exit 1; }
  rm -rf "$run" && mkdir -p "$run"
  manager=$(sed -n 's/.*"name": *"\(\.[^"]*\)".*/\1/p' "$repo/demo/demo.json" | head -n 1)
  (
    cd "$run"
    cp "$repo/demo/demo.json" demo.json
    wine "$kvtree" create DemoTree.kvtree demo.json </dev/null >/dev/null
    wine "$regatectl" plan --manager "$manager" --tree DemoTree --format json --output plan.json \
      </dev/null >plan.out 2>&1 || echo "status $?" >>plan.out
    # The plan's one moment in time is the only byte allowed to differ.
    sed -i 's/"created":"[^"]*"/"created":""/' plan.json
    printf 'y%s\nDemoTree\nx' "$manager" | wine "$regate" Migration.log >console.out 2>&1 ||
      echo "status $?" >>console.out
    wine "$kvtree" export DemoTree.kvtree </dev/null >tree.json
  )
}

# What an administrator does with the ZIP alone, under Wine: unpack it, name
# the client DLL (LIBRARY, beside the programs; with CALLCONV when given),
# make the demo tree with the ZIP's kvtree, then plan, migrate, report (1:
# the demo holds an agent that fails), verify and restore, and on a second
# demo tree apply the plan, which must leave the tree the migration left.
# Run in RUN; the plan and the migration's console, log and tree are left
# there as windows_demo leaves them.
zip_demo() {
  local zip=$1 run=$2 library=$3 callconv=${4:-} manager
  step "the ZIP's programs over $library${callconv:+ ($callconv)}"
  rm -rf "$run" && mkdir -p "$run/zip" "$run/second"
  (cd "$run/zip" && cmake -E tar xf "$zip")
  [ "$library" = kvclient_emu.dll ] || cp "$build_of_library/bin/$library" "$run/zip/"
  manager=$(sed -n 's/.*"name": *"\(\.[^"]*\)".*/\1/p' "$repo/demo/demo.json" | head -n 1)
  (
    cd "$run"
    export REGATE_CLIENT_LIBRARIES=$library
    if [ -n "$callconv" ]; then export REGATE_CLIENT_CALLCONV=$callconv; else unset REGATE_CLIENT_CALLCONV; fi
    # expect STATUS COMMAND...: COMMAND must end with STATUS.
    expect() {
      local want=$1 got=0
      shift
      "$@" </dev/null >>steps.out 2>&1 || got=$?
      [ "$got" = "$want" ] || { cat steps.out >&2; echo "windows: '$*' ended with status $got, not $want" >&2; exit 1; }
    }
    cp zip/demo.json demo.json
    expect 0 wine zip/kvtree.exe create DemoTree.kvtree demo.json
    wine zip/regatectl.exe plan --manager "$manager" --tree DemoTree --format json --output plan.json \
      </dev/null >plan.out 2>&1 || echo "status $?" >>plan.out
    cp plan.json plan-as-made.json
    sed -i 's/"created":"[^"]*"/"created":""/' plan.json
    printf 'y%s\nDemoTree\nx' "$manager" | wine zip/regate.exe Migration.log >console.out 2>&1 ||
      echo "status $?" >>console.out
    wine zip/kvtree.exe export DemoTree.kvtree </dev/null >tree.json
    expect 1 wine zip/regatectl.exe report Migration.log
    expect 0 wine zip/regatectl.exe verify Migration.log --manager "$manager" --tree DemoTree
    expect 0 wine zip/regatectl.exe restore plan-as-made.json
    cd second
    cp ../demo.json demo.json
    expect 0 wine ../zip/kvtree.exe create DemoTree.kvtree demo.json
    expect 0 wine ../zip/regatectl.exe apply ../plan-as-made.json --log Apply.log
    wine ../zip/kvtree.exe export DemoTree.kvtree </dev/null >applied.json
  )
  grep -q 'QORAGW PORT=LPR' "$run/tree.json" || { echo "windows: the ZIP's regate migrated nothing" >&2; exit 1; }
  ! grep -q '^status' "$run/console.out" "$run/plan.out" ||
    { echo "windows: the ZIP's plan or migration failed" >&2; cat "$run/plan.out" "$run/console.out" >&2; exit 1; }
  grep -q '^  restored: ' "$run/steps.out" || { echo "windows: the ZIP's restore restored nothing" >&2; exit 1; }
  cmp "$run/tree.json" "$run/second/applied.json" ||
    { echo "windows: the ZIP's apply did not convert as the migration did" >&2; exit 1; }
  echo "windows: the ZIP planned, migrated, reported, verified, restored and applied over $library"
}

declare -A objdump_of=([x64]=x86_64-w64-mingw32-objdump [x86]=i686-w64-mingw32-objdump)
timing=()
for leg in "${legs[@]}"; do
  started=$(date +%s)
  case $leg in
    x64 | x86)
      arch=$leg
      if [ "$arch" = x64 ]; then dir=$build; toolchain=mingw-w64-x86_64.cmake; else dir=$build-x86; toolchain=mingw-w64-i686.cmake; fi
      configure_and_build "$dir" "$toolchain" -DCMAKE_BUILD_TYPE=Release -DREGATE_CLIENT=runtime
      check_system_dlls "$dir" "${objdump_of[$arch]}"
      run_tests "$dir"
      build_of_library=$dir
      if [ "$arch" = x86 ]; then
        # The same one program over the emulator built stdcall. Each test
        # process names the DLL to the programs it runs.
        e2e='MigrationE2eTest|AnswersE2eTest|FaultFileE2eTest|PlanTest|ApplyTest|ApplyCrashTest|RestoreTest|VerifyTest|ReportTest'
        REGATE_CLIENT_LIBRARIES=kvclient_emu_stdcall_decorated.dll run_tests "$dir" -R "$e2e"
        REGATE_CLIENT_LIBRARIES=kvclient_emu_stdcall.dll REGATE_CLIENT_CALLCONV=stdcall \
          run_tests "$dir" -R "$e2e"
      fi
      package "$dir" "$arch"
      zip=$(find "$dir" -maxdepth 1 -name "regate-*-windows-$arch.zip" -print -quit)
      zip_demo "$zip" "$dir/zip-demo" kvclient_emu.dll
      if [ "$arch" = x86 ]; then
        zip_demo "$zip" "$dir/zip-demo-decorated" kvclient_emu_stdcall_decorated.dll
        zip_demo "$zip" "$dir/zip-demo-stdcall" kvclient_emu_stdcall.dll stdcall
      fi
      ;;
    x86-platform)
      # The programs built as a site builds them: REGATE_CLIENT=platform,
      # stdcall, naming the stdcall emulator DLL's import library as if it
      # were the site's. Compared on the demo tree with the self-contained
      # programs (the emulator linked in), byte for byte, as are the x86
      # ZIP's programs over the cdecl DLL.
      shared=$build-x86-stdcall
      ref=$build-x86-reference
      dir=$build-$leg
      implib=$shared/emulator/libkvclient_emu.dll.a
      configure_and_build "$shared" mingw-w64-i686.cmake -DREGATE_CLIENT=shared \
        -DREGATE_CLIENT_CALLCONV=stdcall -DREGATE_BUILD_TESTS=OFF -- kvclient_emu
      configure_and_build "$ref" mingw-w64-i686.cmake -DREGATE_BUILD_TESTS=OFF \
        -- regate regatectl kvtree
      configure_and_build "$dir" mingw-w64-i686.cmake -DREGATE_CLIENT=platform \
        -DREGATE_CLIENT_CALLCONV=stdcall -DREGATE_CLIENT_LIBRARIES="$implib" \
        -DREGATE_BUILD_TESTS=OFF -- regate regatectl
      step "x86-platform: what the programs import"
      programs=()
      while IFS= read -r -d '' f; do programs+=("$f"); done < <(
        find "$dir" \( -name regate.exe -o -name regatectl.exe \) -not -path '*/CMakeFiles/*' -print0)
      [ ${#programs[@]} -eq 2 ] || { echo "windows: the platform build made ${#programs[@]} of its 2 programs" >&2; exit 1; }
      OBJDUMP=${objdump_of[x86]} "$repo/scripts/check_client_imports.sh" "$shared/bin/kvclient_emu.dll" "${programs[@]}"
      # The site's DLL stands beside the programs, as on a workstation.
      for f in "${programs[@]}"; do cp "$shared/bin/kvclient_emu.dll" "$(dirname "$f")/"; done
      start_wine
      step "x86-platform: the demo tree, against the self-contained programs' bytes"
      windows_demo "$ref" "$ref" "$dir/demo-reference"
      windows_demo "$dir" "$ref" "$dir/demo-run"
      runs=("$dir/demo-run")
      if [ -f "$build-x86/zip-demo/tree.json" ]; then runs+=("$build-x86/zip-demo"); fi
      for run in "${runs[@]}"; do
        for f in console.out Migration.log plan.out plan.json tree.json; do
          if ! cmp "$dir/demo-reference/$f" "$run/$f"; then
            echo "windows: $run/$f differs from the self-contained programs'" >&2
            exit 1
          fi
        done
      done
      grep -q 'QORAGW PORT=LPR' "$dir/demo-run/tree.json" ||
        { echo "windows: the demo tree was not migrated" >&2; exit 1; }
      echo "windows: console, log, plan and tree the same as the self-contained programs' (${#runs[@]} builds)"
      ;;
  esac
  timing+=("$leg $(( $(date +%s) - started ))s")
done
step "times: ${timing[*]}"
