#!/usr/bin/env bash
# script_targets.sh BENCH_FOLDER BUILD_DIR
# Builds, in BUILD_DIR, every target that a benchmark script under
# BENCH_FOLDER names with `--target`, so that a script left behind by a
# renamed or removed target (or a probe whose code no longer builds) fails.
set -euo pipefail
bench=$1
build=$2
mapfile -t targets < <(grep -ho -E -e '--target( [a-z_0-9]+)+' "$bench"/*/*.sh | sed 's/^--target //' |
  tr ' ' '\n' | sort -u)
((${#targets[@]} > 0)) || { echo "no --target found in $bench/*/*.sh"; exit 1; }
for target in "${targets[@]}"; do
  echo "building $target"
  cmake --build "$build" --target "$target"
done
