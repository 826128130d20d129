#!/usr/bin/env bash
# Builds everything from a fresh clone and runs every test:
#   the whole build with warnings as errors; one default run under valgrind;
#   the test suite under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer;
#   bounded fuzzing of the converters and of a whole capture (60 s each);
#   then the whole test suite (CTest), whose summary closes the output.
# Usage: scripts/test.sh   (build trees go to build/ under the project root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/main -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDPROBE_WERROR=ON
cmake --build build/main -j "$jobs"

bash scripts/valgrind.sh build/main
bash scripts/sanitize.sh

bash fuzz/run.sh 60
cmake --build build/fuzz --target capture_fuzz -j "$jobs"
mkdir -p build/fuzz/corpus-capture
build/fuzz/fuzz/capture_fuzz -max_total_time=60 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$root/build/fuzz/" build/fuzz/corpus-capture fuzz/corpus/capture 2>build/fuzz/capture_fuzz.log ||
  { tail -60 build/fuzz/capture_fuzz.log; exit 1; }
grep -E '^(Done|stat::number_of_executed_units)' build/fuzz/capture_fuzz.log

ctest --test-dir build/main --output-on-failure -j "$jobs"
