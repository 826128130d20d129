#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs one of them for a bounded
# time, starting from its committed seed corpus (fuzz/corpus/convert or
# fuzz/corpus/capture), or minimises that corpus.
#
# Usage: fuzz/run.sh [convert|capture] [SECONDS] [more libFuzzer options]
#        fuzz/run.sh minimise convert|capture
#   fuzz/run.sh 60                          the converters, the bounded run for CI
#   fuzz/run.sh capture 60                  a whole capture, the same
#   nice -n 19 fuzz/run.sh convert 7200 -jobs=6 -workers=6
#                                           a campaign on 6 cores (on a shared
#                                           machine, at the lowest priority)
#   fuzz/run.sh minimise capture            the committed corpus and what the
#                                           runs found, merged and minimised
#                                           into the committed corpus
# New inputs found go to build/fuzz/corpus-<target> (not to the committed
# corpus); a crashing input is written to build/fuzz/artifacts/ and the script
# fails. With -jobs each job logs to build/fuzz/logs-<target>/fuzz-<n>.log;
# the total of executions is printed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=run
target=convert
if [[ ${1:-} == minimise ]]; then
  mode=minimise
  target=${2:?"minimise convert|capture"}
  shift 2
elif [[ ${1:-} == convert || ${1:-} == capture ]]; then
  target=$1
  shift
fi
seconds=${1:-60}
shift || true
build="$root/build/fuzz"
jobs=$(nproc)
((jobs > 8)) && jobs=8
mkdir -p "$build"
bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDPROBE_BUILD_FUZZ=ON -DVIDPROBE_BUILD_TESTS=OFF -DVIDPROBE_BUILD_BENCH=OFF -DVIDPROBE_WERROR=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target "${target}_fuzz" -j "$jobs"

# The options each target runs with: the converters' inputs stay small; a
# whole capture may take longer and more memory.
if [[ $target == convert ]]; then
  options=(-max_len=4096 -timeout=10 -rss_limit_mb=2048)
else
  options=(-timeout=20 -rss_limit_mb=4096)
fi
binary="$build/fuzz/${target}_fuzz"
found="$build/corpus-$target"
seeds="$root/fuzz/corpus/$target"
mkdir -p "$found" "$build/artifacts"

if [[ $mode == minimise ]]; then
  merged=$(mktemp -d "$build/merged-$target.XXXXXX")
  "$binary" -merge=1 "${options[@]}" "$@" "$merged" "$seeds" "$found"
  rm -rf "$seeds"
  mv "$merged" "$seeds"
  chmod 755 "$seeds"
  echo "fuzz/corpus/$target: $(find "$seeds" -type f | wc -l) inputs, $(du -sh "$seeds" | cut -f1)"
  exit 0
fi

logs="$build/logs-$target"
mkdir -p "$logs"
rm -f "$logs"/fuzz-*.log
status=0
(cd "$logs" && "$binary" -max_total_time="$seconds" "${options[@]}" -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "$@" "$found" "$seeds") || status=$?
if compgen -G "$logs/fuzz-*.log" >/dev/null; then
  total=0
  for log in "$logs"/fuzz-*.log; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # A job ended at the time limit prints no final statistics: its last status line counts.
    [[ -n $runs ]] || runs=$(sed -n 's/^#\([0-9]*\)[[:space:]].*/\1/p' "$log" | tail -n 1)
    total=$((total + ${runs:-0}))
  done
  echo "stat::number_of_executed_units: $total (all jobs)"
fi
exit "$status"
