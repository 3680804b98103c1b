#!/usr/bin/env bash
# Records every output of the programs of one build on a fixed sequence of
# runs, so that two builds can be compared byte for byte (a refactoring must
# leave them all equal):
#
#   scripts/outputs.sh BUILD OUT_DIR [agents]     default agents: 10000
#   diff -r OUT_A OUT_B
#
# Two trees are used: the demo tree (demo/demo.json) and a generated tree of
# [agents] agents (kvtree generate --seed 7). For each tree and each format
# (table, csv, json; html where report has it) it records, in a fresh copy of
# the tree: plan, apply of a part (--limit) and of the rest, restore (a dry
# run, then for real), regate's console and log, report and verify of that
# log, and the tree's export after each writing step. Every command's
# standard output, standard error and exit status are kept.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
agents="${3:-10000}"
src=$(pwd)
kvtree="$build/emulator/kvtree"
ctl="$build/ctl/regatectl"
regate="$build/app/regate"
manager=.QORAM1.Print.Acme

# record NAME command...: stdout, stderr and status of one command.
record() {
  local name=$1
  shift
  "$@" >"$out/$name.out" 2>"$out/$name.err" </dev/null
  echo $? >"$out/$name.status"
}

work=$(mktemp -d /tmp/regate-outputs.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$src/demo/demo.json" "$work/demo.json"
"$kvtree" generate --agents "$agents" --seed 7 >"$work/gen.json"

for tree in demo gen; do
  case $tree in
    demo) fixture=demo.json name=DemoTree ;;
    gen) fixture=gen.json name=GenTree ;;
  esac
  for format in table csv json html; do
    dir="$work/$tree-$format"
    mkdir -p "$dir"
    cd "$dir"
    p="$tree-$format"
    "$kvtree" create "$name.kvtree" "../$fixture" >/dev/null
    writes=$format
    [ "$format" = html ] && writes=table
    if [ "$format" != html ]; then
      record "$p-plan" "$ctl" plan --manager "$manager" --tree "$name" --format "$format"
    fi
    "$ctl" plan --manager "$manager" --tree "$name" --format json --output plan.json >/dev/null 2>&1
    cp plan.json "$out/$p-plan.json"
    record "$p-apply-limit" "$ctl" apply plan.json --limit 3 --log apply.log --format "$writes"
    record "$p-apply-rest" "$ctl" apply plan.json --log apply.log --format "$writes"
    cp apply.log "$out/$p-apply.log"
    "$kvtree" export "$name.kvtree" >"$out/$p-after-apply.json"
    record "$p-restore-dry" "$ctl" restore plan.json --dry-run --format "$writes"
    record "$p-restore" "$ctl" restore plan.json --format "$writes"
    "$kvtree" export "$name.kvtree" >"$out/$p-after-restore.json"
    printf 'y%s\n%s\nx' "$manager" "$name" >answers.txt
    "$regate" Migration.log <answers.txt >"$out/$p-regate.out" 2>"$out/$p-regate.err"
    echo $? >"$out/$p-regate.status"
    cp Migration.log "$out/$p-Migration.log"
    "$kvtree" export "$name.kvtree" >"$out/$p-after-regate.json"
    record "$p-report" "$ctl" report Migration.log --format "$format"
    record "$p-report-apply" "$ctl" report apply.log --run all --format "$format"
    if [ "$format" != html ]; then
      record "$p-verify" "$ctl" verify Migration.log --manager "$manager" --tree "$name" --format "$format"
    fi
    record "$p-restore-after" "$ctl" restore plan.json --agent "$(sed -n 's/^{"id":[0-9]*,"name":"\([^"]*\)".*/\1/p' plan.json | head -n 1)" --format "$writes"
    record "$p-plan-again" "$ctl" plan --manager "$manager" --tree "$name" --format "$writes"
    cd "$work"
  done
done
# A plan says when it was made; nothing else differs between two runs.
sed -i 's/"created":"[^"]*"/"created":"-"/g; s/"created": "[^"]*"/"created": "-"/g; s/^created: .*/created: -/' "$out"/*
echo "outputs of $build in $out: $(ls "$out" | wc -l) files"
