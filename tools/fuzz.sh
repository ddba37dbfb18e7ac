#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (KV_FUZZ=ON, with
# AddressSanitizer and UndefinedBehaviorSanitizer), writes their seed corpora
# and runs each target for the given number of seconds. Any crash, sanitizer
# report, leak, hang (10 s per input) or memory blow-up fails the script; the
# input that caused it lands in build-fuzz/artifacts/.
#
#   tools/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKV_FUZZ=ON \
  -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

# The build lists its targets and their seed family, one "target family" a line.
mapfile -t entries < "$build/fuzz/targets.txt"
mkdir -p "$build/artifacts"
status=0
for entry in "${entries[@]}"; do
  read -r target family <<<"$entry"
  if [ $# -gt 0 ] && [[ ! " $* " == *" $target "* ]]; then continue; fi
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/bin/$target" "$corpus" "$build/fuzz/seeds/$family" \
         -dict="fuzz/$family.dict" -max_total_time="$seconds" -timeout=10 \
         -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
         -artifact_prefix="$build/artifacts/$target-" 2> "$build/$target.log"; then
    echo "!! $target failed; see $build/$target.log"
    tail -n 40 "$build/$target.log"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" || true
  fi
done
exit $status
