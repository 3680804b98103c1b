#!/usr/bin/env bash
# regatectl apply beside the regate run it stands for, over one generated
# tree, as a user runs them.
#
# Usage: bench/apply_bench.sh [agents]         default: 100000
#   BUILD=<dir>  build to use as it is (default build-apply-bench, configured
#                here as Release)
#   WORK=<dir>   where the trees go (default a new directory under /tmp,
#                removed at the end)
#
# Steps, each under GNU time (wall seconds, peak RSS of the measured process
# itself): plan the tree into a JSON plan file; migrate a copy of the tree
# with regate (answers piped); apply the plan to the tree, first 10 agents,
# then the rest; apply it once more (nothing left to do). Then checks the
# goals: the whole apply takes no longer than migrating the same tree, and
# apply's peak RSS stays under 32 MiB. Exit status 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
agents="${1:-100000}"
. bench/bench_setup.sh
bench_setup build-apply-bench regate-apply-bench regate regatectl kvtree
rm -rf GenTree.kvtree* plan.json m.log a.log copy

"$build/emulator/kvtree" generate --agents "$agents" --seed 7 >gen.json
"$build/emulator/kvtree" create GenTree.kvtree gen.json
rm -f gen.json
mkdir copy
cp GenTree.kvtree copy/

# measure <name> <command...>: prints the step and leaves "seconds KiB" in $measured.
measure() {
  local name=$1
  shift
  /usr/bin/time -o time.txt -f '%e %M' "$@" >/dev/null || true
  measured=$(tail -n 1 time.txt)
  printf '%-12s %9s s %8s KiB\n' "$name" ${measured}
}

echo "agents: $agents"
measure plan "$build/ctl/regatectl" plan --manager "$manager" --tree GenTree --format json \
  --output plan.json
printf 'y%s\nGenTree\nx' "$manager" >answers.txt
measure migrate sh -c "cd copy && exec '$build/app/regate' m.log <../answers.txt"
read -r migrate_s _ <<<"$measured"
measure apply-10 "$build/ctl/regatectl" apply plan.json --limit 10 --log a.log --format csv \
  --output apply10.csv
read -r apply10_s apply10_kib <<<"$measured"
measure apply-rest "$build/ctl/regatectl" apply plan.json --log a.log --format csv --output apply.csv
read -r apply_s apply_kib <<<"$measured"
measure apply-again "$build/ctl/regatectl" apply plan.json --log a.log --format csv \
  --output again.csv
read -r again_s again_kib <<<"$measured"
echo "plan file: $(wc -c <plan.json) bytes; agents applied: $(grep -c ',applied,' apply.csv)"

failed=0
if awk "BEGIN { exit !($apply10_s + $apply_s > $migrate_s) }"; then
  echo "MISSED: applying took longer than migrating" && failed=1
fi
for kib in "$apply10_kib" "$apply_kib" "$again_kib"; do
  if [ "$kib" -ge 32768 ]; then echo "MISSED: apply's peak RSS is not under 32 MiB" && failed=1; fi
done
if ! cmp -s <("$build/emulator/kvtree" export GenTree.kvtree) \
            <("$build/emulator/kvtree" export copy/GenTree.kvtree); then
  echo "MISSED: the applied tree differs from the migrated one" && failed=1
fi
[ "$failed" -eq 0 ] && echo "goals met: apply <= migrate in time; apply under 32 MiB; same tree"
exit "$failed"
