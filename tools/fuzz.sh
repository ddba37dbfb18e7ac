#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (KV_FUZZ=ON, with
# AddressSanitizer and UndefinedBehaviorSanitizer), writes their seed corpora
# and runs each target for the given number of seconds. Any crash, sanitizer
# report, leak, hang (10 s per input) or memory blow-up fails the script; the
# input that caused it lands in build-fuzz/artifacts/.
#
#   [KV_FUZZ_JOBS=n] tools/fuzz.sh [seconds per target, default 60] [target ...]
#
# KV_FUZZ_JOBS runs that many targets side by side (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
jobs=${KV_FUZZ_JOBS:-1}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKV_FUZZ=ON \
  -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

# Runs one target; its log is build-fuzz/<target>.log, and build-fuzz/<target>.failed
# marks a finding.
run_target() {
  local target=$1 family=$2
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  rm -f "$build/$target.failed"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/bin/$target" "$corpus" "$build/fuzz/seeds/$family" \
         -dict="fuzz/$family.dict" -max_total_time="$seconds" -timeout=10 \
         -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
         -artifact_prefix="$build/artifacts/$target-" 2> "$build/$target.log"; then
    touch "$build/$target.failed"
  fi
}

# The build lists its targets and their seed family, one "target family" a line.
mapfile -t entries < "$build/fuzz/targets.txt"
mkdir -p "$build/artifacts"
selected=()
for entry in "${entries[@]}"; do
  read -r target family <<<"$entry"
  if [ $# -gt 0 ] && [[ ! " $* " == *" $target "* ]]; then continue; fi
  selected+=("$target")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "== $target ($family): ${seconds} s"
  run_target "$target" "$family" &
done
wait

status=0
for target in "${selected[@]}"; do
  if [ -e "$build/$target.failed" ]; then
    echo "!! $target failed; see $build/$target.log"
    tail -n 40 "$build/$target.log"
    status=1
  else
    echo "-- $target: $(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$build/$target.log" | tr '\n' ' ')"
    grep -E '^#[0-9]+.*DONE' "$build/$target.log" | tail -n 1 || true
  fi
done
exit $status
