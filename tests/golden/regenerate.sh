#!/usr/bin/env bash
# Rewrites the golden fixtures from what the program prints now, then shows
# what changed. Review every changed line before committing the fixtures.
#
#   tests/golden/regenerate.sh [build-dir]     (default: build/golden)
#
# The fixtures record runs on the settings file's own defaults, whatever the
# build dir was configured with.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/golden}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target golden_tests -j8
VIDPROBE_REGENERATE_GOLDEN=1 "$build/tests/golden/golden_tests"
git -C "$root" status --short -- tests/golden/fixtures
git -C "$root" diff --stat -- tests/golden/fixtures
