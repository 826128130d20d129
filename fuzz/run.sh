#!/usr/bin/env bash
# Builds the conversion fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs it for a bounded time,
# starting from the committed seed corpus fuzz/corpus/convert.
#
# Usage: fuzz/run.sh [SECONDS] [more libFuzzer options]
#   fuzz/run.sh 60                     the bounded run for CI
#   fuzz/run.sh 3600 -jobs=8 -workers=8  a longer search on 8 cores
# New inputs found go to build/fuzz/corpus (not to the committed corpus); a
# crashing input is written to build/fuzz/artifacts/ and the script fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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
cmake --build "$build" --target convert_fuzz -j "$jobs"

mkdir -p "$build/corpus" "$build/artifacts"
"$build/fuzz/convert_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$@" "$build/corpus" "$root/fuzz/corpus/convert"
