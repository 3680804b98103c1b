#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a fixed time: the load
# string, the migration log as report reads it, the plan file as restore
# reads it, and the emulator's fixtures and fault files.
#
#   .ci/fuzz.sh [seconds] [build-dir]      defaults: 30 each, build-fuzz
#
# Skips, successfully, when clang or libFuzzer is not installed. A crash
# leaves its input as crash-* in the build directory and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
build="${2:-build-fuzz}"

cxx="$(command -v clang++ || command -v clang++-14 || true)"
cc="$(command -v clang || command -v clang-14 || true)"
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzz: clang not found, skipped"
  exit 0
fi
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  > "$probe/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "fuzz: libFuzzer not available for $cxx, skipped"
  exit 0
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DREGATE_BUILD_FUZZERS=ON -DREGATE_SANITIZE=ON \
  -DREGATE_BUILD_TESTS=OFF -DREGATE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target load_string_fuzz log_runs_fuzz plan_file_fuzz \
  kvemu_fixture_fuzz

# Seeds and a dictionary of the words the parser reacts to, so the run
# reaches the deep paths (queue choice, formatting) within seconds.
corpus="$build/load_string_corpus"
mkdir -p "$corpus"
i=0
for seed in \
  "zebgate ADDR=10.1.2.3 Par1" "tolgate addr=prt7 Ser" "TOLGATE   addr=999.1..7 int" \
  "zebgate addr=10.1.2.3" "QORAGW PORT=LPR HOSTNAME=x" "zebgate PORT=Par1 ADDR=1.2.3.4"; do
  printf '%s' "$seed" > "$corpus/seed$i"
  i=$((i + 1))
done
dict="$build/load_string.dict"
printf '%s\n' '"zebgate"' '"tolgate"' '"qoragw"' '"addr="' '"ADDR="' '"Par1"' '"Par2"' \
  '"Parallel"' '"Serial"' '"Ser"' '"int"' '"."' '" "' '"="' '"\x09"' > "$dict"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$build/migration/load_string_fuzz" -max_total_time="$seconds" -max_len=300 \
  -dict="$dict" -artifact_prefix="$build/" -print_final_stats=1 "$corpus"
echo "fuzz: load string ${seconds} s clean"

# The readers of files: seeds are real logs (a whole run, a debug run, runs
# killed mid-record, runs that overlap) and a real plan file, kept small in
# each reader's fuzz_seeds folder beside its dictionary. A log input's first
# byte picks the output format and the code page.
for reader in log_reader/log_runs plan/plan_file; do
  name=${reader#*/}
  corpus="$build/${name}_corpus"
  mkdir -p "$corpus"
  seeds="ctl/${reader%/*}/fuzz_seeds"
  find "$seeds" -maxdepth 1 -type f ! -name '*.dict' -exec cp {} "$corpus/" \;
  "$build/ctl/${reader}_fuzz" -max_total_time="$seconds" -max_len=4096 \
    -dict="$seeds/${name}.dict" -artifact_prefix="$build/${name}-" \
    -print_final_stats=1 "$corpus" >/dev/null
  echo "fuzz: ${name} ${seconds} s clean"
done

# The emulator's fixtures and fault files: a tree's whole document (the
# demo tree, a small one with every member) and a fault file.
corpus="$build/kvemu_fixture_corpus"
mkdir -p "$corpus"
cp emulator/fuzz_seeds/fixture/* "$corpus/"
"$build/emulator/kvemu_fixture_fuzz" -max_total_time="$seconds" -max_len=8192 \
  -dict=emulator/fuzz_seeds/kvemu_fixture.dict -artifact_prefix="$build/kvemu_fixture-" \
  -print_final_stats=1 "$corpus" >/dev/null
echo "fuzz: kvemu_fixture ${seconds} s clean"
