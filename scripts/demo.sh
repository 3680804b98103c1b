#!/usr/bin/env bash
# Builds regate and migrates the demo tree (demo/demo.json) with it, then
# shows the agents before and after with kvtree.
# Usage: scripts/demo.sh            answers the prompts itself
#        scripts/demo.sh --manual   you answer the prompts
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/prereqs.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target regate kvtree

run=build/demo-run
rm -rf "$run" && mkdir -p "$run"
build/emulator/kvtree create "$run/DemoTree.kvtree" demo/demo.json
echo "== Demo tree before the migration =="
build/emulator/kvtree list "$run/DemoTree.kvtree"
echo
manager=$(sed -n 's/.*"name": *"\(\.[^"]*\)".*/\1/p' demo/demo.json | head -n 1)
cd "$run"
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
echo "Migration log: $run/Migration.log"
echo "Inspect again with: build/emulator/kvtree list $run/DemoTree.kvtree"
