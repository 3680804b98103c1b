#!/usr/bin/env bash
# regatectl report and verify over the log of a large real run.
#
# Usage: bench/report_bench.sh [agents]          default: 100000
#   BUILD=<dir>  build to use as it is (default build-bench, configured here
#                as Release)
#   WORK=<dir>   where the tree and the log go (default a new directory under
#                /tmp, removed at the end)
#
# Generates a tree (kvtree generate --seed 7), migrates it with regate, then
# times regatectl report over the run's log in each format and regatectl
# verify of the run against the migrated tree, each under GNU time: wall
# time and the peak RSS of the measured process itself.
# Goals: report under 1.5 s and 32 MiB in table, CSV and JSON; verify no
# slower than the migration.
set -euo pipefail
cd "$(dirname "$0")/.."
agents="${1:-100000}"
. bench/bench_setup.sh
bench_setup build-bench regate-report-bench regate kvtree regatectl
regate="$build/app/regate"
kvtree="$build/emulator/kvtree"
ctl="$build/ctl/regatectl"

"$kvtree" generate --agents "$agents" --seed 7 >gen.json
"$kvtree" create GenTree.kvtree gen.json
rm -f gen.json Migration.log
sync

# measure <label> <command...>: one line of wall seconds and peak MiB; the
# command's exit status is shown too (report and verify end with 1 when some
# agent failed, which a generated tree holds on purpose).
measure() {
  local label=$1
  shift
  local status=0
  /usr/bin/time -o time.txt -f '%e %M' "$@" >/dev/null || status=$?
  # GNU time puts "Command exited with non-zero status" first for a status.
  read -r seconds kib < <(tail -n 1 time.txt)
  awk -v l="$label" -v s="$seconds" -v k="$kib" -v st="$status" \
    'BEGIN { printf "%-16s %8.2f s %8.1f MiB  exit %d\n", l, s, k / 1024, st }'
}

printf 'y%s\nGenTree\nx' "$manager" >answers.txt
measure "migration" sh -c "\"$regate\" Migration.log <answers.txt"
records=$(grep -a -c $' \r$' Migration.log || true)
printf '%-16s %8d agents, %d records, %.1f MB\n' "log" "$agents" "$records" \
  "$(awk -v b="$(wc -c <Migration.log)" 'BEGIN { print b / 1e6 }')"
for format in table csv json html; do
  measure "report $format" "$ctl" report Migration.log --format "$format"
done
measure "verify" "$ctl" verify Migration.log --manager "$manager" --tree GenTree --format csv
rm -f GenTree.kvtree* Migration.log answers.txt time.txt
