#!/usr/bin/env bash
# Builds everything from a fresh clone and runs every test.
# Usage: scripts/test.sh   (build trees go to build/ under the project root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/main -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDPROBE_WERROR=ON
cmake --build build/main -j "$jobs"
ctest --test-dir build/main --output-on-failure -j "$jobs"
