#!/usr/bin/env bash
# regatectl restore and verify at growing sizes: their peak RSS must not
# grow with the tree (within 2 MiB from the smallest size to the largest).
#
# Usage: bench/flat_bench.sh [agents...]        default: 100000 1000000
#   BUILD=<dir>    build to use as it is (default build-flat-bench, configured
#                  here as Release)
#   WORK=<dir>     where the trees go (default a new directory under /tmp,
#                  removed at the end)
#   COMPARE=<exe>  another regatectl (an older build, say) measured the same
#                  way over the same tree, log and plan
#
# For each size: kvtree generate --agents N --seed 7, a JSON plan of the
# tree, the migration (answers piped), then, each under GNU time (wall
# seconds, peak RSS of the measured process itself), verify of the run
# against the migrated tree, then restore of the plan (each regatectl
# restores a copy of the migrated tree). Exit status 1 when a peak of this build
# grows by more than 2 MiB from the first size to the last, or when
# COMPARE's rows differ from this build's.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
. bench/bench_setup.sh
bench_setup build-flat-bench regate-flat-bench regate kvtree regatectl
ctls=("$build/ctl/regatectl")
[ -z "${COMPARE:-}" ] || ctls+=("$(cd "$(dirname "$COMPARE")" && pwd)/$(basename "$COMPARE")")

# measure <label> <output file> <command...>: one line of wall seconds and
# peak KiB, left in $kib too (restore and verify end with 1 when some agent
# failed or differs, which a generated tree holds on purpose).
measure() {
  local label=$1 output=$2 status=0 seconds
  shift 2
  /usr/bin/time -o time.txt -f '%e %M' "$@" >"$output" || status=$?
  read -r seconds kib < <(tail -n 1 time.txt)
  awk -v l="$label" -v s="$seconds" -v k="$kib" -v st="$status" \
    'BEGIN { printf "%-34s %8.2f s %8.1f MiB  exit %d\n", l, s, k / 1024, st }'
}

# copy_tree <from> <to>: a tree file with its write-ahead log, if any.
copy_tree() {
  rm -f "$2.kvtree" "$2.kvtree-wal" "$2.kvtree-shm"
  cp "$1.kvtree" "$2.kvtree"
  [ ! -f "$1.kvtree-wal" ] || cp "$1.kvtree-wal" "$2.kvtree-wal"
}

declare -A first last
differ=0
for n in "${sizes[@]}"; do
  "$build/emulator/kvtree" generate --agents "$n" --seed 7 >gen.json
  rm -f GenTree.kvtree* migrated.kvtree* m.log plan.json
  "$build/emulator/kvtree" create GenTree.kvtree gen.json
  rm -f gen.json
  "$build/ctl/regatectl" plan --manager "$manager" --tree GenTree --format json --output plan.json
  printf 'y%s\nGenTree\nx' "$manager" >answers.txt
  "$build/app/regate" m.log <answers.txt >/dev/null
  copy_tree GenTree migrated
  echo "agents: $n"
  # Every verify first, over the tree as the migration left it; then every
  # restore, each over a copy of that tree.
  for step in verify restore; do
    for i in "${!ctls[@]}"; do
      label="  $step ($([ "$i" -eq 0 ] && echo this || echo compare))"
      if [ "$step" = verify ]; then
        measure "$label" "$step-$i.csv" "${ctls[$i]}" verify m.log --manager "$manager" --tree GenTree --format csv
      else
        copy_tree migrated GenTree
        measure "$label" "$step-$i.csv" "${ctls[$i]}" restore plan.json --format csv
      fi
      if [ "$i" -eq 0 ]; then
        [ -n "${first[$step]:-}" ] || first[$step]=$kib
        last[$step]=$kib
      elif ! cmp -s "$step-0.csv" "$step-$i.csv"; then
        echo "MISSED: $step of the two builds wrote different rows" && differ=1
      fi
    done
  done
done

failed=$differ
for step in verify restore; do
  growth=$((last[$step] - first[$step]))
  printf '%-8s peak grows by %d KiB from %s to %s agents\n' "$step" "$growth" "${sizes[0]}" "${sizes[-1]}"
  if [ "$growth" -gt 2048 ]; then echo "MISSED: $step grows by more than 2 MiB" && failed=1; fi
done
rm -f GenTree.kvtree* migrated.kvtree* m.log plan.json answers.txt time.txt verify-*.csv restore-*.csv
exit "$failed"
