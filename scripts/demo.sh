#!/usr/bin/env bash
# Builds regate and migrates the demo tree (demo/demo.json) with it: shows
# the agents with kvtree and the plan of the migration with regatectl first,
# migrates, shows the agents again, and ends with regatectl's report of the
# run.
# Usage: scripts/demo.sh            answers the prompts itself
#        scripts/demo.sh --manual   you answer the prompts
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/prereqs.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target regate regatectl kvtree

run=build/demo-run
rm -rf "$run" && mkdir -p "$run"
build/emulator/kvtree create "$run/DemoTree.kvtree" demo/demo.json
echo "== Demo tree before the migration =="
build/emulator/kvtree list "$run/DemoTree.kvtree"
echo
manager=$(sed -n 's/.*"name": *"\(\.[^"]*\)".*/\1/p' demo/demo.json | head -n 1)
cd "$run"
# regatectl exits 1 when some agent will fail or is left alone: the demo tree
# has such agents on purpose.
echo "== What the migration will do (regatectl plan; the JSON plan is the backup) =="
../ctl/regatectl plan --manager "$manager" --tree DemoTree || true
../ctl/regatectl plan --manager "$manager" --tree DemoTree --format json --output plan.json || true
echo
if [ "${1:-}" = "--manual" ]; then
  echo "Answer y, then manager $manager, then tree DemoTree."
  ../app/regate Migration.log || true
else
  # y to continue, the manager line, the tree word, and the final key.
  echo "Answering: y, manager $manager, tree DemoTree, then a key."
  printf 'y%s\nDemoTree\nx' "$manager" | ../app/regate Migration.log || true
fi
cd - >/dev/null
echo
echo "== Demo tree after the migration =="
build/emulator/kvtree list "$run/DemoTree.kvtree"
echo
echo "== What the migration did (regatectl report) =="
build/ctl/regatectl report "$run/Migration.log" || true
echo
echo "Migration log: $run/Migration.log    plan (backup): $run/plan.json"
echo "Inspect again with: build/emulator/kvtree list $run/DemoTree.kvtree"
echo "Take an agent back with: (cd $run && ../ctl/regatectl restore plan.json --agent <name>)"
