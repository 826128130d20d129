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
# so that ours and the libraries meet the same conditions. Each finished row
# (benchmark) is reported on standard error as it ends, so that the run (about
# 7.5 minutes for the plain table) is not silent; the table goes to standard
# output.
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
echo "Built $build/bench/convert/convert_bench (Release); timing now" >&2
cpu=${CPU:-$(($(nproc) - 1))}
pin=()
if command -v taskset > /dev/null; then pin=(taskset -c "$cpu"); fi
# The benchmark's own console lines, line-buffered, so that each row's
# aggregate shows when it ends.
if command -v stdbuf > /dev/null; then pin=(stdbuf -oL "${pin[@]}"); fi

# bench FILTER LABEL ARGS...: one run of the benchmarks that FILTER selects,
# each finished row reported on standard error ("LABEL: row 3 of 47, name, 12 s").
bench() {
  local filter=$1 label=$2
  shift 2
  local total start=$SECONDS n=0 line
  total=$("$build/bench/convert/convert_bench" --benchmark_filter="$filter" --benchmark_list_tests=true | wc -l)
  while IFS= read -r line; do
    # One median line a row with --benchmark_report_aggregates_only.
    [[ $line =~ ^([^[:space:]]+)_median[[:space:]] ]] || continue
    n=$((n + 1))
    printf '%s: row %d of %d, %s, %d s\n' "$label" "$n" "$total" "${BASH_REMATCH[1]}" $((SECONDS - start)) >&2
  done < <("${pin[@]}" "$build/bench/convert/convert_bench" --benchmark_filter="$filter" "$@" 2>/dev/null)
}
if [[ $mode == levels ]]; then
  out="$build/convert_bench_levels.json"
  bench '^lvl/' "levels" \
    --benchmark_repetitions="${REPS:-3}" --benchmark_min_time=0.05 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json
  python3 "$root/bench/convert/table.py" --levels "$out"
  exit
fi
outs=()
for round in 1 2 3; do
  out="$build/convert_bench_$round.json"
  bench '^(ours/[a-z0-9_]+/best|ours/SwapRedBluePPM|dispatch|direct|bound|libyuv|swscale|v4lconvert)/' \
    "round $round of 3" \
    --benchmark_repetitions=7 --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json
  outs+=("$out")
done
python3 "$root/bench/convert/table.py" "${outs[@]}"
