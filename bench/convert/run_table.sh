#!/usr/bin/env bash
# Builds the conversion benchmarks in Release mode and prints a README table.
#
#   bash bench/convert/run_table.sh [build dir]
#     ours (the paths the CPU picks), the libraries' and the memcpy bound in
#     three rounds of seven repetitions; the minimum of each.
#   bash bench/convert/run_table.sh levels [build dir]
#     every x86 level (SSE2, SSSE3, AVX2), hot and cold cache, 640 x 480 to
#     3840 x 2160, ours beside the libraries held to the same level and the
#     copy bound: one run, ours and the libraries interleaved at random
#     (REPS repetitions of each, 3 by default); the minimum of each.
#
# On a shared, busy machine the minimum is the figure least disturbed by
# others. Runs are pinned to one CPU (CPU=n to choose; the last by default),
# so that ours and the libraries meet the same conditions.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=plain
if [[ ${1:-} == levels ]]; then
  mode=levels
  shift
fi
build=${1:-$root/build/convert-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j 8 --target convert_bench > /dev/null
cpu=${CPU:-$(($(nproc) - 1))}
pin=()
if command -v taskset > /dev/null; then pin=(taskset -c "$cpu"); fi
if [[ $mode == levels ]]; then
  out="$build/convert_bench_levels.json"
  "${pin[@]}" "$build/bench/convert/convert_bench" --benchmark_filter='^lvl/' \
    --benchmark_repetitions="${REPS:-3}" --benchmark_min_time=0.05 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json > /dev/null 2>&1
  python3 "$root/bench/convert/table.py" --levels "$out"
  exit
fi
outs=()
for round in 1 2 3; do
  out="$build/convert_bench_$round.json"
  "${pin[@]}" "$build/bench/convert/convert_bench" \
    --benchmark_filter='^(ours/[a-z0-9_]+/best|ours/SwapRedBluePPM|dispatch|direct|bound|libyuv|swscale|v4lconvert)/' \
    --benchmark_repetitions=7 --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json > /dev/null 2>&1
  outs+=("$out")
done
python3 "$root/bench/convert/table.py" "${outs[@]}"
