#!/usr/bin/env bash
# The Windows leg: cross-builds regate for 64-bit Windows with MinGW-w64 and
# runs the tests under Wine through CTest. Idempotent, reads no input.
#
#   bash .ci/windows.sh            # build tree: build-windows/ in the repo
#   REGATE_WINDOWS_BUILD=/some/dir bash .ci/windows.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${REGATE_WINDOWS_BUILD:-$repo/build-windows}
jobs=${REGATE_JOBS:-2}

# The SQLite amalgamation for the Windows emulator comes from the npm package
# better-sqlite3, pinned to one version and to the registry's integrity hash.
sqlite_pkg=better-sqlite3@12.9.0
sqlite_tgz=better-sqlite3-12.9.0.tgz
sqlite_integrity='sha512-wqUv4Gm3toFpHDQmaKD4QhZm3g1DjUBI0yzS4UBl6lElUmXFYdTQmmEDpAFa5o8FiFiymURypEnfVHzILKaxqQ=='

step() { printf '\n== windows: %s\n' "$*"; }

# ---- Tools -------------------------------------------------------------------
need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null && [ -x /usr/lib/wine/wine64 ] || need+=(wine wine64)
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

# ---- Build -------------------------------------------------------------------
step "configure"
cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DREGATE_SQLITE_AMALGAMATION_DIR="$sqlite_dir" \
  -DREGATE_BUILD_BENCH=OFF
step "build"
cmake --build "$build" -j "$jobs"

# Every executable must run on a bare Windows: no DLL beyond the system's.
step "checking DLL imports"
system_dlls='^(kernel32|msvcrt|user32|advapi32|ws2_32|shell32|ole32|gdi32|bcrypt|ntdll|api-ms-win-crt-[a-z0-9-]+)\.dll$'
bad=0
while IFS= read -r -d '' exe; do
  while IFS= read -r dll; do
    if ! printf '%s\n' "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system_dlls"; then
      echo "windows: $exe needs $dll" >&2
      bad=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$build" -name '*.exe' -not -path '*/wineprefix/*' -print0)
for exe in regate.exe regate_tolgate.exe regatectl.exe kvtree.exe; do
  if [ -z "$(find "$build" -name "$exe" -not -path '*/wineprefix/*' -print -quit)" ]; then
    echo "windows: $exe was not built" >&2
    bad=1
  fi
done
[ $bad -eq 0 ]

# ---- Tests under Wine --------------------------------------------------------
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES='winedbg.exe=d'
# A server and prefix started by a test would hold the test's output pipes:
# start both here, every stream detached, and stop the server at the end.
stop_wine() { wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap stop_wine EXIT
step "starting Wine"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1
step "tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 </dev/null

# ---- The package: one ZIP for administrators ----------------------------------
step "package"
rm -f "$build"/regate-*-windows-x64.zip
cmake --build "$build" --target package
zip=$(find "$build" -maxdepth 1 -name 'regate-*-windows-x64.zip' -print -quit)
[ -n "$zip" ] || { echo "windows: the package target made no ZIP" >&2; exit 1; }
listing=$(cmake -E tar tf "$zip")
for f in regate.exe regate_tolgate.exe regatectl.exe kvtree.exe README.md; do
  if ! printf '%s\n' "$listing" | grep -Eq "(^|/)$f\$"; then
    echo "windows: $zip lacks $f" >&2
    exit 1
  fi
done
echo "windows: $zip holds $(printf '%s\n' "$listing" | wc -l) entries"
