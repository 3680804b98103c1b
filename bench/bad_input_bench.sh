#!/usr/bin/env bash
# regatectl over hostile files, made here and never kept: a log of many
# gigabytes, a log that is one endless line, one endless record, an endless
# chain of continued records or nothing but NUL bytes, and plan files nested
# 100 MB deep or holding one agent of 100 MB of text.
#
# Usage: bench/bad_input_bench.sh [gib]           default: 4 (the large log)
#   BUILD=<dir>  build to use as it is (default build-bench, Release)
#   WORK=<dir>   where the files go (default a new directory under /tmp)
#
# Each line: the case, its exit status, wall seconds, the peak RSS of
# regatectl itself (GNU time) and OK when it stays within 32 MiB, then
# regatectl's message. Goal: a defined status, one clear line, 32 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
gib="${1:-4}"
. bench/bench_setup.sh
bench_setup build-bench regate-bad-input-bench regatectl
ctl="$build/ctl/regatectl"

crlf=$'\r\n'
start="${crlf}${crlf}=========================Start of Logging for ZEBGATE.SRX============================ ${crlf}"
end="${crlf}${crlf}=========================End of Logging============================ ${crlf}"
block="Printer Agent: PA-1 ${crlf}PDS Executable Parameter: TOLGATE ADDR=10.1.2.3 Par1 ${crlf}QORA Gateway SRX: TOLGATE ${crlf}"
block+="The gateway for this PA was not updated because this gateway type was not selected for conversion.${crlf} ${crlf}"

# repeat <file> <MiB>: the file's bytes again and again, at least <MiB> MiB.
repeat() {
  local chunk=$1 mib=$2
  cp "$chunk" chunk.bin
  while [ "$(stat -c %s chunk.bin)" -lt 1048576 ]; do cat chunk.bin chunk.bin >chunk2.bin; mv chunk2.bin chunk.bin; done
  # Whole copies only, so that no record is cut where two meet.
  local size count
  size=$(stat -c %s chunk.bin)
  count=$(((mib * 1048576 + size - 1) / size))
  for ((i = 0; i < count; i++)); do cat chunk.bin; done
  rm -f chunk.bin
}

measure() {
  local label=$1
  shift
  local status=0
  /usr/bin/time -o time.txt -f '%e %M' "$@" >/dev/null 2>err.txt || status=$?
  read -r seconds kib < <(tail -n 1 time.txt)
  awk -v l="$label" -v s="$seconds" -v k="$kib" -v st="$status" -v m="$(head -c 160 err.txt | head -n 1)" \
    'BEGIN { printf "%-22s exit %d %8.2f s %7.1f MiB %s  %s\n", l, st, s, k / 1024, (k <= 32768 ? "OK" : "OVER"), m }'
}

printf '%s' "$block" >block.txt
{ printf '%s' "$start"; repeat block.txt $((gib * 1024)); printf '%s' "$end"; } >big.log
measure "log ${gib} GiB" "$ctl" report big.log --format csv
rm -f big.log

printf 'a' >a.txt
{ printf '%s' "$start"; repeat a.txt 1024; } >line.log
measure "log one 1 GiB line" "$ctl" report line.log
rm -f line.log

printf 'line without a blank\r\n' >line.txt
{ printf '%s' "$start"; repeat line.txt 1024; } >record.log
measure "log one 1 GiB record" "$ctl" report record.log
rm -f record.log

printf '%254s \r\n' "" | tr ' ' 'x' | sed 's/x\r$/ \r/' >cont.txt
{ printf '%s' "$start"; printf 'PDS Executable Parameter: %228s \r\n' "" | tr ' ' 'z' | sed 's/z\r$/ \r/'
  repeat cont.txt 1024; } >chain.log
measure "log 1 GiB continued" "$ctl" report chain.log --format json
rm -f chain.log

{ printf '%s' "$start"; head -c 1073741824 /dev/zero; } >nul.log
measure "log 1 GiB of NUL" "$ctl" report nul.log --format html
rm -f nul.log

printf '[' >open.txt
{ printf '{"format": "regate-plan", "version": 1, "manager": "M", "tree": "T", "agents": [{"id": 1, "x": '
  repeat open.txt 100; } >nested.json
measure "plan nested 100 MB" "$ctl" restore nested.json --dry-run
rm -f nested.json

printf 'n' >n.txt
{ printf '{"format": "regate-plan", "version": 1, "manager": "M", "tree": "T", "agents": [{"id": 1, "name": "'
  repeat n.txt 100; printf '"}]}'; } >huge.json
measure "plan agent of 100 MB" "$ctl" restore huge.json --dry-run
rm -f huge.json block.txt a.txt line.txt cont.txt open.txt n.txt time.txt err.txt
