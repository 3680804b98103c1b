#!/bin/sh
# Runs a Windows program under Wine for CTest: wine-run.sh PREFIX PROGRAM ARGS...
#
# PREFIX is the Wine prefix to use unless WINEPREFIX is already set. The Wine
# server is started persistent, and the prefix created, with all three
# standard streams detached: a server or helper started by the test's own
# wine process would inherit the pipes CTest reads, and the captured run
# would stall until it exits.
set -e
prefix=$1
shift
: "${WINEPREFIX:=$prefix}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=winedbg.exe=d}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init </dev/null >/dev/null 2>&1
fi
exec wine "$@"
