#!/usr/bin/env bash
# A whole regate run over generated trees, as a user runs it, beside the
# floor of that run: the I/O the tool is bound to do.
#
# Usage: bench/scale_bench.sh [agents...]      default: 1000 100000 1000000
#   BUILD=<dir>  build to use as it is (default build-scale, configured here
#                as Release)
#   WORK=<dir>   where the trees go (default a new directory under /tmp,
#                removed at the end)
#   REPEAT=<n>   runs per size, each on a fresh copy of the tree and each
#                with its own floors, one line each, then their median ratio
#                (default 1): on a busy machine quote the median, not one line
#
# For each size: kvtree generate --agents N --seed 7, kvtree create, then
# regate with the answers piped (y, manager, tree, a key) under GNU time.
# It prints the run's wall time, the time per agent, the peak RSS, and the
# two floors measured right after the run:
#   log floor    the run's own log replayed record by record, each record
#                opened, appended and closed as the log writer does;
#   store floor  as many single-row SQLite commits, with the store's
#                settings, as the run made: one per snap-in change, per
#                load-string change and per console-buffer deletion.
# ratio = run / (log floor + store floor).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 100000 1000000)
. bench/bench_setup.sh
bench_setup build-scale regate-scale regate kvtree scale_floor
regate="$build/app/regate"
kvtree="$build/emulator/kvtree"
floor="$build/bench/scale_floor"

printf '%9s %9s %9s %9s %9s %9s %9s %9s %7s\n' agents run_s us/agent rss_MiB \
  records commits log_s store_s ratio
for n in "${sizes[@]}"; do
  dir="$work/$n"
  rm -rf "$dir" && mkdir -p "$dir"
  "$kvtree" generate --agents "$n" --seed 7 >"$dir/gen.json"
  "$kvtree" create "$dir/pristine.kvtree" "$dir/gen.json"
  rm -f "$dir/gen.json"
  buffers_before=$("$floor" buffers "$dir/pristine.kvtree")
  for ((r = 0; r < ${REPEAT:-1}; ++r)); do
    cp "$dir/pristine.kvtree" "$dir/GenTree.kvtree"
    sync
    (cd "$dir" && printf 'y%s\nGenTree\nx' "$manager" |
      /usr/bin/time -o time.txt -f '%e %M' "$regate" Migration.log >/dev/null)
    read -r run_s rss_kib <"$dir/time.txt"
    buffers_after=$("$floor" buffers "$dir/GenTree.kvtree")
    # The run's commits: one per snap-in update and per new load string (the
    # log names both), one per deleted console buffer.
    snapins=$(grep -a -c '^About to update snapin ' "$dir/Migration.log" || true)
    loads=$(grep -a -c '^New GW: [^[:cntrl:]]' "$dir/Migration.log" || true)
    commits=$((snapins + loads + buffers_before - buffers_after))
    rm -f "$dir"/GenTree.kvtree*
    sync
    read -r records log_s < <("$floor" log "$dir/Migration.log" "$dir/floor.log")
    rm -f "$dir/floor.log"
    read -r _ store_s < <("$floor" store "$commits" "$dir/floor.kvtree")
    rm -f "$dir"/floor.kvtree* "$dir/Migration.log"
    awk -v n="$n" -v run="$run_s" -v rss="$rss_kib" -v rec="$records" -v com="$commits" \
        -v lf="$log_s" -v sf="$store_s" 'BEGIN {
      printf "%9d %9.2f %9.1f %9.1f %9d %9d %9.2f %9.2f %7.2f\n",
        n, run, run * 1e6 / n, rss / 1024, rec, com, lf, sf, run / (lf + sf) }' |
      tee -a "$work/lines.$n"
  done
  # Several runs: the median ratio, the figure to quote on a busy machine.
  if [ "${REPEAT:-1}" -gt 1 ]; then
    sort -g -k9,9 "$work/lines.$n" | awk '{ r[NR] = $9 } END {
      m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
      printf "%9s median ratio of %d runs: %.2f\n", "", NR, m }'
  fi
  rm -rf "$dir"
done
