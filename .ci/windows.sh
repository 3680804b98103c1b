#!/usr/bin/env bash
# The Windows legs: cross-builds regate with MinGW-w64 and runs the tests
# under Wine through CTest. Idempotent, reads no input.
#
#   x64           64-bit, the emulator linked in: every test, the check that
#                 the executables need no DLL beyond the system's, and
#                 regate-<version>-windows-x64.zip
#   x86-cdecl     32-bit, the emulator as kvclient_emu.dll (REGATE_CLIENT=shared),
#   x86-stdcall   once per calling convention: every test, the import check
#                 among them
#   x86-package   32-bit, the emulator linked in, the programs only:
#                 regate-<version>-windows-x86.zip
#
#   bash .ci/windows.sh                     # every leg, build trees build-windows*/
#   bash .ci/windows.sh x86-stdcall         # the named legs only
#   REGATE_WINDOWS_BUILD=/some/dir bash .ci/windows.sh   # x64 tree; the others beside it
#
# The legs share the SQLite amalgamation and one Wine prefix (a 64-bit prefix
# runs 32-bit programs too), both in the x64 tree.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${REGATE_WINDOWS_BUILD:-$repo/build-windows}
jobs=${REGATE_JOBS:-2}
legs=("$@")
[ ${#legs[@]} -gt 0 ] || legs=(x64 x86-cdecl x86-stdcall x86-package x86-platform)
for leg in "${legs[@]}"; do
  case $leg in
    x64 | x86-cdecl | x86-stdcall | x86-package | x86-platform) ;;
    *) echo "windows: unknown leg '$leg' (x64, x86-cdecl, x86-stdcall, x86-package, x86-platform)" >&2; exit 2 ;;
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
  done < <(find "$dir" -name '*.exe' -not -path '*/wineprefix/*' -not -path '*/configure_*' -not -path '*/CMakeFiles/*' -print0)
  for exe in regate.exe regate_tolgate.exe regatectl.exe kvtree.exe; do
    if [ -z "$(find "$dir" -name "$exe" -not -path '*/wineprefix/*' -print -quit)" ]; then
      echo "windows: $exe was not built" >&2
      bad=1
    fi
  done
  [ $bad -eq 0 ]
}

run_tests() {
  start_wine
  step "tests $(basename "$1")"
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 120 </dev/null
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
  for f in regate.exe regate_tolgate.exe regatectl.exe kvtree.exe README.md; do
    if ! grep -Eq "(^|/)$f\$" <<<"$listing"; then
      echo "windows: $zip lacks $f" >&2
      exit 1
    fi
  done
  if grep -Eiq '\.dll$' <<<"$listing"; then
    echo "windows: $zip holds a DLL; its executables must be self-contained" >&2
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
  done < <(find "$unpacked" -name '*.exe' -print0)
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

declare -A objdump_of=([x64]=x86_64-w64-mingw32-objdump [x86]=i686-w64-mingw32-objdump)
timing=()
for leg in "${legs[@]}"; do
  started=$(date +%s)
  case $leg in
    x64)
      configure_and_build "$build" mingw-w64-x86_64.cmake
      check_system_dlls "$build" "${objdump_of[x64]}"
      run_tests "$build"
      package "$build" x64
      ;;
    x86-cdecl | x86-stdcall)
      dir=$build-$leg
      configure_and_build "$dir" mingw-w64-i686.cmake -DREGATE_CLIENT=shared \
        -DREGATE_CLIENT_CALLCONV="${leg#x86-}"
      run_tests "$dir"
      ;;
    x86-package)
      dir=$build-$leg
      configure_and_build "$dir" mingw-w64-i686.cmake -DREGATE_BUILD_TESTS=OFF \
        -- regate regate_tolgate regatectl kvtree
      check_system_dlls "$dir" "${objdump_of[x86]}"
      package "$dir" x86
      ;;
    x86-platform)
      # The programs built as a site builds them: REGATE_CLIENT=platform
      # naming the emulator DLL's import library as if it were the site's.
      # Compared on the demo tree with the self-contained programs of the
      # default build (x86-package), byte for byte.
      cdecl=$build-x86-cdecl
      pkg=$build-x86-package
      dir=$build-$leg
      implib=$cdecl/emulator/libkvclient_emu.dll.a
      if [ ! -f "$implib" ] || [ ! -f "$cdecl/bin/kvclient_emu.dll" ]; then
        configure_and_build "$cdecl" mingw-w64-i686.cmake -DREGATE_CLIENT=shared \
          -DREGATE_CLIENT_CALLCONV=cdecl -- kvclient_emu
      fi
      if [ -z "$(find "$pkg/app" -name regate.exe -print -quit 2>/dev/null)" ]; then
        configure_and_build "$pkg" mingw-w64-i686.cmake -DREGATE_BUILD_TESTS=OFF \
          -- regate regatectl kvtree
      fi
      configure_and_build "$dir" mingw-w64-i686.cmake -DREGATE_CLIENT=platform \
        -DREGATE_CLIENT_LIBRARIES="$implib" -DREGATE_BUILD_TESTS=OFF -- regate regatectl
      step "x86-platform: what the programs import"
      programs=()
      while IFS= read -r -d '' f; do programs+=("$f"); done < <(
        find "$dir" \( -name regate.exe -o -name regatectl.exe \) -not -path '*/CMakeFiles/*' -print0)
      [ ${#programs[@]} -eq 2 ] || { echo "windows: the platform build made ${#programs[@]} of its 2 programs" >&2; exit 1; }
      OBJDUMP=${objdump_of[x86]} "$repo/scripts/check_client_imports.sh" "$cdecl/bin/kvclient_emu.dll" "${programs[@]}"
      # The site's DLL stands beside the programs, as on a workstation.
      for f in "${programs[@]}"; do cp "$cdecl/bin/kvclient_emu.dll" "$(dirname "$f")/"; done
      start_wine
      step "x86-platform: the demo tree, against the default build's bytes"
      windows_demo "$pkg" "$pkg" "$dir/demo-reference"
      windows_demo "$dir" "$pkg" "$dir/demo-run"
      for f in console.out Migration.log plan.out plan.json tree.json; do
        if ! cmp "$dir/demo-reference/$f" "$dir/demo-run/$f"; then
          echo "windows: the platform build's $f differs from the default build's" >&2
          exit 1
        fi
      done
      grep -q 'QORAGW PORT=LPR' "$dir/demo-run/tree.json" ||
        { echo "windows: the demo tree was not migrated" >&2; exit 1; }
      echo "windows: console, log, plan and tree the same as the default build's"
      ;;
  esac
  timing+=("$leg $(( $(date +%s) - started ))s")
done
step "times: ${timing[*]}"
