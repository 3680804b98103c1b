#!/usr/bin/env bash
# Lists what each program imports from the client library and fails unless
# every name is an operation declared in printsvc/kvclient.h, with nothing of
# the emulator's test controls (emulator/kvemu.h) or anything else.
#
#   scripts/check_client_imports.sh LIBRARY PROGRAM...
#   scripts/check_client_imports.sh --runtime PROGRAM...
#
# --runtime: the programs of REGATE_CLIENT=runtime, which load the client
# libraries when they start. They must import nothing of a client library:
# no library whose name holds "kvclient", no operation of kvclient.h and no
# control of kvemu.h; and they must define every operation themselves (the
# forwarders), so a call can only go through the table they fill.
#
# LIBRARY is the client library as the programs load it: a shared object on
# Linux (its exports are matched against each program's undefined dynamic
# symbols, `nm -D`), or a DLL on Windows (each program's import table for
# that DLL's name, `objdump -p`). NM and OBJDUMP name the tools (for a cross
# build, e.g. OBJDUMP=i686-w64-mingw32-objdump). Prints one line per program.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
header=$repo/printsvc/kvclient.h
[ $# -ge 2 ] || { echo "usage: $0 LIBRARY PROGRAM... | --runtime PROGRAM..." >&2; exit 2; }
library=$1
shift

# The operations: every name declared "KV_API <type> KV_CALL <name>(".
allowed=$(grep -oE 'KV_CALL +[A-Za-z_][A-Za-z0-9_]*\(' "$header" | sed -E 's/KV_CALL +//; s/\($//' | sort -u)
[ "$(printf '%s\n' "$allowed" | wc -l)" -ge 20 ] ||
  { echo "check_client_imports: found too few operations in $header" >&2; exit 2; }

if [ "$library" = --runtime ]; then
  bad=0
  for program in "$@"; do
    name=$(basename "$program")
    stray=0
    case "$program" in
      *.exe | *.EXE)
        libraries=$("${OBJDUMP:-objdump}" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
        imported=$("${OBJDUMP:-objdump}" -p "$program" | awk '
          /DLL Name:/ { inside = 1; next }
          inside && NF == 0 { inside = 0 }
          inside && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $NF }')
        defined=$("${OBJDUMP:-objdump}" -t "$program" | sed -n '/^\[/p' | awk '{print $NF}' | sed 's/^_//; s/@.*//')
        ;;
      *)
        libraries=$("${OBJDUMP:-objdump}" -p "$program" | awk '$1 == "NEEDED" {print $2}')
        imported=$("${NM:-nm}" -D --undefined-only "$program" | awk '{print $NF}' | sed 's/@.*//')
        defined=$("${NM:-nm}" --defined-only "$program" 2>/dev/null | awk '{print $NF}')
        ;;
    esac
    if grep -qi kvclient <<<"$libraries"; then
      echo "$name needs the client library $(grep -i kvclient <<<"$libraries" | head -n 1): it must load it at run time" >&2
      stray=1
    fi
    while IFS= read -r symbol; do
      plain=${symbol%@*}
      plain=${plain#_}
      if grep -qxF -- "$plain" <<<"$allowed" || [[ $plain == KvEmu* ]]; then
        echo "$name imports $plain: the runtime programs call the client only through their table" >&2
        stray=1
      fi
    done <<<"$imported"
    # Every operation is looked up by its name, so each name is in the
    # program as text; where the symbols are left (not stripped), each
    # operation is the program's own definition, its forwarder.
    texts=$(strings -a "$program" | sort -u)
    missing=$(comm -23 <(printf '%s\n' "$allowed") <(printf '%s\n' "$texts"))
    if [ -n "$defined" ]; then
      missing+=$(comm -23 <(printf '%s\n' "$allowed") <(printf '%s\n' "$defined" | sort -u))
    fi
    if [ -n "$missing" ]; then
      echo "$name does not look up or define $(printf '%s' "$missing" | head -n 1) itself: it is not a runtime build" >&2
      stray=1
    fi
    [ $stray -eq 0 ] && echo "$name: imports no client library, looks up the $(printf '%s\n' "$allowed" | wc -l) operations by name" || bad=1
  done
  exit $bad
fi
[ -f "$library" ] || { echo "check_client_imports: no library $library" >&2; exit 2; }

case "$library" in
  *.dll | *.DLL | *.dll.a | *.lib) kind=pe ;;
  *) kind=elf ;;
esac

# The names PROGRAM takes from the library, one a line.
imports_of() {
  if [ $kind = pe ]; then
    local dll
    dll=$(basename "$library")
    dll=${dll%.a}
    "${OBJDUMP:-objdump}" -p "$1" | awk -v dll="$dll" '
      /DLL Name:/ { inside = (tolower($3) == tolower(dll)); next }
      inside && NF == 0 { inside = 0 }
      inside && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $NF }'
  else
    comm -12 <("${NM:-nm}" -D --undefined-only "$1" | awk '{print $NF}' | sed 's/@.*//' | sort -u) \
             <("${NM:-nm}" -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
  fi
}

bad=0
for program in "$@"; do
  name=$(basename "$program")
  imported=$(imports_of "$program")
  if [ -z "$imported" ]; then
    echo "$name imports nothing from $(basename "$library"): it is not linked with that client library" >&2
    bad=1
    continue
  fi
  stray=0
  while IFS= read -r symbol; do
    plain=${symbol%@*}  # a stdcall name may carry its @n
    plain=${plain#_}
    # A here-string, not a pipe: grep -q ends early, and under pipefail the
    # writer's broken pipe would read as "not found".
    if ! grep -qxF -- "$plain" <<<"$allowed" && ! grep -qxF -- "$symbol" <<<"$allowed"; then
      shown=$(printf '%s\n' "$symbol" | c++filt 2>/dev/null || printf '%s\n' "$symbol")
      echo "$name imports $shown from $(basename "$library"), which is not an operation of printsvc/kvclient.h" >&2
      stray=1
    fi
  done <<<"$imported"
  if [ $stray -eq 0 ]; then
    echo "$name: $(printf '%s\n' "$imported" | wc -l) operations of printsvc/kvclient.h from $(basename "$library"), nothing else"
  else
    bad=1
  fi
done
exit $bad
