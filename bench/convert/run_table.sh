#!/usr/bin/env bash
# Builds the conversion benchmarks in Release mode, runs ours, the libraries'
# and the memcpy bound with repetitions, and prints the README table from the
# minimum of each. Usage: bash bench/convert/run_table.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/convert-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j 8 --target convert_bench > /dev/null
out="$build/convert_bench.json"
"$build/bench/convert/convert_bench" \
  --benchmark_filter='^(ours|dispatch|direct|bound|libyuv|swscale|v4lconvert)/' \
  --benchmark_repetitions=7 --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json > /dev/null
python3 "$root/bench/convert/table.py" "$out"
