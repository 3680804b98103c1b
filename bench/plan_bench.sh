#!/usr/bin/env bash
# regatectl plan and restore beside the migration they stand for, over one
# generated tree, as a user runs them.
#
# Usage: bench/plan_bench.sh [agents]          default: 100000
#   BUILD=<dir>  build to use as it is (default build-plan-bench, configured
#                here as Release)
#   WORK=<dir>   where the tree goes (default a new directory under /tmp,
#                removed at the end)
#
# Steps, each under GNU time (wall seconds, peak RSS of the measured process
# itself): plan the tree into a JSON plan file; migrate it with regate
# (answers piped); restore it from the plan. Then checks the goals: planning
# takes no longer than migrating the same tree, and plan's and restore's
# peak RSS stays under 32 MiB. Exit status 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
agents="${1:-100000}"
. bench/bench_setup.sh
bench_setup build-plan-bench regate-plan-bench regate regatectl kvtree
rm -f GenTree.kvtree* plan.json m.log

"$build/emulator/kvtree" generate --agents "$agents" --seed 7 >gen.json
"$build/emulator/kvtree" create GenTree.kvtree gen.json
rm -f gen.json

# measure <name> <command...>: prints the step and leaves "seconds KiB" in $measured.
measure() {
  local name=$1
  shift
  /usr/bin/time -o time.txt -f '%e %M' "$@" >/dev/null
  measured=$(tail -n 1 time.txt)
  printf '%-8s %9s s %8s KiB\n' "$name" ${measured}
}

echo "agents: $agents"
measure plan "$build/ctl/regatectl" plan --manager "$manager" --tree GenTree --format json \
  --output plan.json
read -r plan_s plan_kib <<<"$measured"
printf 'y%s\nGenTree\nx' "$manager" >answers.txt
measure migrate sh -c "exec '$build/app/regate' m.log <answers.txt"
read -r migrate_s migrate_kib <<<"$measured"
measure restore "$build/ctl/regatectl" restore plan.json --format csv --output restore.csv
read -r restore_s restore_kib <<<"$measured"
echo "plan file: $(wc -c <plan.json) bytes"

failed=0
if awk "BEGIN { exit !($plan_s > $migrate_s) }"; then
  echo "MISSED: planning took longer than migrating" && failed=1
fi
for step in plan restore; do
  kib_var="${step}_kib"
  if [ "${!kib_var}" -ge 32768 ]; then echo "MISSED: $step peak RSS is not under 32 MiB" && failed=1; fi
done
[ "$failed" -eq 0 ] && echo "goals met: plan <= migrate in time; plan and restore under 32 MiB"
exit "$failed"
