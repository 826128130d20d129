#!/usr/bin/env bash
# Builds the conversion benchmarks in Release mode, runs ours (the paths the
# CPU picks), the libraries' and the memcpy bound in three rounds of seven
# repetitions, and prints the README table from the minimum of each: on a
# shared, busy machine the minimum is the figure least disturbed by others.
# All rounds run pinned to one CPU (CPU=n to choose; the last by default), so
# that ours and the libraries meet the same conditions.
# Usage: bash bench/convert/run_table.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/convert-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j 8 --target convert_bench > /dev/null
cpu=${CPU:-$(($(nproc) - 1))}
pin=()
if command -v taskset > /dev/null; then pin=(taskset -c "$cpu"); fi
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
