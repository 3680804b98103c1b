#!/usr/bin/env bash
# regatectl apply beside the regate run it stands for, over one generated
# tree, as a user runs them.
#
# Usage: bench/apply_bench.sh [agents]         default: 100000
#   BUILD=<dir>  build to use as it is (default build-apply-bench, configured
#                here as Release)
#   WORK=<dir>   where the trees go (default a new directory under /tmp,
#                removed at the end)
#   REPEAT=<n>   rounds (default 5); the medians are compared, since a
#                shared disk moves single runs by a third, and apply leads
#                the migration by a few percent only
#
# Each round, each step under GNU time (wall seconds, peak RSS of the
# measured process itself): migrate a fresh copy of the tree with regate
# (answers piped); apply the whole plan to another fresh copy; apply it in
# stages to a third, first 10 agents, then the rest; apply it once more
# (nothing left to do). Then checks the goals: applying the plan takes no
# longer than migrating the same tree (medians), apply's peak RSS stays under
# 32 MiB, and both applied trees are the migrated one. The stages take one
# more reading of the plan file than the whole; their sum is shown beside.
set -euo pipefail
cd "$(dirname "$0")/.."
agents="${1:-100000}"
rounds="${REPEAT:-5}"
. bench/bench_setup.sh
bench_setup build-apply-bench regate-apply-bench regate regatectl kvtree
rm -rf pristine.kvtree* plan.json migrate apply staged

"$build/emulator/kvtree" generate --agents "$agents" --seed 7 >gen.json
"$build/emulator/kvtree" create pristine.kvtree gen.json
rm -f gen.json
mkdir migrate apply staged
printf 'y%s\nGenTree\nx' "$manager" >answers.txt

# measure <name> <command...>: prints the step and leaves "seconds KiB" in $measured.
measure() {
  local name=$1
  shift
  /usr/bin/time -o time.txt -f '%e %M' "$@" >/dev/null || true
  measured=$(tail -n 1 time.txt)
  printf '%-12s %9s s %8s KiB\n' "$name" ${measured}
}
fresh() { rm -f "$1"/GenTree.kvtree* "$1"/*.log && cp pristine.kvtree "$1/GenTree.kvtree"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "agents: $agents, rounds: $rounds"
cp pristine.kvtree apply/GenTree.kvtree
(cd apply && measure plan "$build/ctl/regatectl" plan --manager "$manager" --tree GenTree \
  --format json --output ../plan.json)
echo "plan file: $(wc -c <plan.json) bytes"

max_kib=0
: >migrate.s
: >apply.s
: >staged.s
for ((round = 1; round <= rounds; ++round)); do
  fresh migrate
  (cd migrate && measure migrate sh -c "exec '$build/app/regate' m.log <../answers.txt" &&
    echo "$measured" >../last.txt)
  read -r migrate_s _ <last.txt
  echo "$migrate_s" >>migrate.s
  fresh apply
  (cd apply && measure apply "$build/ctl/regatectl" apply ../plan.json --log a.log --format csv \
    --output apply.csv && echo "$measured" >../last.txt)
  read -r apply_s apply_kib <<<"$(cat last.txt)"
  echo "$apply_s" >>apply.s
  fresh staged
  cd staged
  measure apply-10 "$build/ctl/regatectl" apply ../plan.json --limit 10 --log a.log --format csv \
    --output apply10.csv
  read -r first_s first_kib <<<"$measured"
  measure apply-rest "$build/ctl/regatectl" apply ../plan.json --log a.log --format csv \
    --output apply.csv
  read -r rest_s rest_kib <<<"$measured"
  measure apply-again "$build/ctl/regatectl" apply ../plan.json --log a.log --format csv \
    --output again.csv
  read -r _ again_kib <<<"$measured"
  cd ..
  awk "BEGIN { print $first_s + $rest_s }" >>staged.s
  for kib in "$apply_kib" "$first_kib" "$rest_kib" "$again_kib"; do
    [ "$kib" -gt "$max_kib" ] && max_kib=$kib
  done
done
migrate_median=$(median <migrate.s)
apply_median=$(median <apply.s)
staged_median=$(median <staged.s)
echo "median: migrate $migrate_median s, apply $apply_median s, staged (10 + rest)" \
  "$staged_median s;" \
  "apply's peak RSS $max_kib KiB; agents applied: $(grep -c ',applied,' apply/apply.csv)"

failed=0
if awk "BEGIN { exit !($apply_median > $migrate_median) }"; then
  echo "MISSED: applying took longer than migrating" && failed=1
fi
if [ "$max_kib" -ge 32768 ]; then echo "MISSED: apply's peak RSS is not under 32 MiB" && failed=1; fi
for applied in apply staged; do
  if ! cmp -s <("$build/emulator/kvtree" export $applied/GenTree.kvtree) \
    <("$build/emulator/kvtree" export migrate/GenTree.kvtree); then
    echo "MISSED: the $applied tree differs from the migrated one" && failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "goals met: apply <= migrate in time; apply under 32 MiB; same tree"
exit "$failed"
