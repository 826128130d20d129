#!/usr/bin/env bash
# One default run of vidprobe under the preloaded virtual camera (tv profile,
# fast mode) inside valgrind's memcheck: any memory error or leak fails it.
# The run must also end with status 0 and leave its 100 frame files.
#
# Usage: scripts/valgrind.sh [BUILD_DIR]   (default build/main, as scripts/test.sh
#        configures it; vidprobe and libvcam.so are built there if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/main}
[[ "$build" = /* ]] || build="$PWD/$build"
jobs=$(nproc)
((jobs > 8)) && jobs=8
bash "$root/scripts/install-deps.sh"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" --target vidprobe vcam_preload >/dev/null

work=$(mktemp -d /tmp/vidprobe-valgrind-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
LD_PRELOAD="$build/vcam/libvcam.so" VCAM_PROFILE=tv VCAM_FAST=1 VCAM_BLOCK_MS=10000 VCAM_TRACE="$work/trace.txt" \
  valgrind --quiet --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=1 --log-file="$work/valgrind.txt" \
  "$build/src/vidprobe" >"$work/out.txt" || status=$?

frames=$(find "$work" -maxdepth 1 -name '[0-9]*.ppm' | wc -l)
if [[ $status -ne 0 || -s "$work/valgrind.txt" || $frames -ne 100 ]]; then
  echo "valgrind run failed: exit status $status, $frames frame files"
  cat "$work/valgrind.txt"
  tail -20 "$work/out.txt"
  exit 1
fi
echo "valgrind: default run clean (no error, no leak), exit status 0, $frames frame files"
