#!/usr/bin/env bash
# Builds the libFuzzer targets in build-clang-sanitize (clang, KV_FUZZ=ON:
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in
# every object; CI builds and runs the tests in the same tree), writes their
# seed corpora and runs them, KV_FUZZ_JOBS at a time (default: one per core).
# Any crash, sanitizer report, leak, hang (10 s per input; 60 s for the
# targets of the raw families, whose inputs develop whole images that take
# up to 20 s under the sanitizers and the coverage) or memory blow-up
# fails the script; the input that caused it lands in
# build-clang-sanitize/fuzz/artifacts/. Each target keeps its corpus in
# build-clang-sanitize/fuzz/corpus/<target>/ for the next run, and its inputs
# grow to its seed family's max_len (fuzz/CMakeLists.txt): whole raw files for
# the raw-file and sensor-data targets, 64 KB for the rest.
#
#   tools/fuzz.sh [--total seconds] [target ...]
#       every target (or the ones named) within that wall time, shared out
#       evenly (default 120 s; CI's run)
#   tools/fuzz.sh --each seconds [target ...]
#       every target (or the ones named) for that many seconds
#   tools/fuzz.sh --long [target ...]
#       the targets of the raw families (fuzz/CMakeLists.txt: raw files,
#       sensor data and the engines' camera records), or the ones named,
#       KV_FUZZ_LONG_SECONDS each (default 600): run it before finishing work
#       that touches a decoder or an engine
set -euo pipefail
cd "$(dirname "$0")/.."

mode=total
seconds=120
case "${1:-}" in
  --total) mode=total seconds=${2:?seconds}; shift 2 ;;
  --each) mode=each seconds=${2:?seconds}; shift 2 ;;
  --long) mode=long seconds=${KV_FUZZ_LONG_SECONDS:-600}; shift ;;
  -*) echo "usage: tools/fuzz.sh [--total seconds | --each seconds | --long] [target ...]" >&2; exit 2 ;;
esac
jobs=${KV_FUZZ_JOBS:-$(nproc)}
build=build-clang-sanitize
out=$build/fuzz

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKV_WERROR=ON -DKV_FUZZ=ON \
    -DKV_BUILD_BENCH=OFF -DKV_SUITES_UNOPTIMISED=ON -DKV_TEST_SHARDS=4 >/dev/null
fi
cmake --build "$build" --target fuzzTargets

# The build lists its targets, one "target family max_len raw|file" a line.
selected=()
declare -A familyOf maxLenOf timeoutOf
while read -r target family maxLen kind; do
  if [ $# -gt 0 ]; then
    [[ " $* " == *" $target "* ]] || continue
  elif [ "$mode" = long ] && [ "$kind" != raw ]; then
    continue
  fi
  selected+=("$target")
  familyOf[$target]=$family
  maxLenOf[$target]=$maxLen
  if [ "$kind" = raw ]; then timeoutOf[$target]=60; else timeoutOf[$target]=10; fi
done < "$out/targets.txt"
[ ${#selected[@]} -gt 0 ] || { echo "fuzz: no target matches: $*" >&2; exit 2; }

# Shared out: the targets are dealt to `jobs` slots in turn, and each slot
# runs its targets one after another, each for an equal part of the wall
# time less the 2 s a target takes to start and to check for leaks at its
# end (at least 5 s of fuzzing a target). No slot waits for another, so no
# core idles while a last, short round runs.
slots=$jobs
[ "$slots" -le ${#selected[@]} ] || slots=${#selected[@]}
declare -A secondsOf
for i in "${!selected[@]}"; do
  if [ "$mode" = total ]; then
    inSlot=$(( (${#selected[@]} - i % slots + slots - 1) / slots ))
    share=$(( seconds / inSlot - 2 ))
    [ "$share" -ge 5 ] || share=5
    secondsOf[${selected[$i]}]=$share
  else
    secondsOf[${selected[$i]}]=$seconds
  fi
done
echo "fuzz: ${#selected[@]} targets, $slots at a time, $(printf '%s\n' "${secondsOf[@]}" | sort -n | uniq | paste -sd/) s each"

# Runs one target; its log is <out>/logs/<target>.log, and <out>/logs/<target>.failed
# marks a finding.
run_target() {
  local target=$1 family=${familyOf[$1]}
  local corpus="$out/corpus/$target" dict="fuzz/$family.dict" options=()
  mkdir -p "$corpus"
  rm -f "$out/logs/$target.failed"
  [ -f "$dict" ] && options+=(-dict="$dict")
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/bin/$target" "$corpus" "$out/seeds/$family" "${options[@]}" \
         -max_total_time="${secondsOf[$target]}" -timeout="${timeoutOf[$target]}" -rss_limit_mb=2048 \
         -max_len="${maxLenOf[$target]}" -print_final_stats=1 \
         -artifact_prefix="$out/artifacts/$target-" 2> "$out/logs/$target.log"; then
    touch "$out/logs/$target.failed"
  fi
}

mkdir -p "$out/artifacts" "$out/logs"
for (( slot = 0; slot < slots; ++slot )); do
  ( for (( i = slot; i < ${#selected[@]}; i += slots )); do
      target=${selected[$i]}
      echo "== $target (${familyOf[$target]}, up to ${maxLenOf[$target]} bytes, ${secondsOf[$target]} s)"
      run_target "$target"
    done ) &
done
wait

status=0
for target in "${selected[@]}"; do
  if [ -e "$out/logs/$target.failed" ]; then
    echo "!! $target failed; see $out/logs/$target.log"
    tail -n 40 "$out/logs/$target.log"
    status=1
  else
    echo "-- $target: $(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$out/logs/$target.log" | tr '\n' ' ')"
    grep -E '^#[0-9]+.*DONE' "$out/logs/$target.log" | tail -n 1 || true
  fi
done
exit $status
