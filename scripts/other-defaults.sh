#!/usr/bin/env bash
# Builds the project configured with other defaults than RunSettings.def's
# (another size, pixel format, frame count and a control list switched on) in
# build/other-defaults and runs the test suite there: tests, benchmarks and
# fuzzers use the settings file's own defaults, so every test must still pass.
# The program itself takes the configured values: that is checked too.
#
# Left out: the vivid guest runs (labels vivid; they only repeat what the
# default build's guests show) and the package test (it installs the program,
# whose configured values it reports).
#
# Usage: scripts/other-defaults.sh [extra ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/other-defaults"
jobs=$(nproc)
((jobs > 8)) && jobs=8

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDPROBE_WERROR=ON \
  -DVIDPROBE_width=640 -DVIDPROBE_bEnumSpecificControls=1 -DVIDPROBE_maxcount=7 -DVIDPROBE_szFourCC=UYVY -DVIDPROBE_frametimeout=2500 \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 || { tail -40 "$build.build.log"; exit 1; }

# The program holds the configured values.
configured="$build/generated/configured/RunSettingsDefaults.h"
for want in "VIDPROBE_DEFAULT_width (640)" "VIDPROBE_DEFAULT_maxcount (7U)" "VIDPROBE_DEFAULT_bEnumSpecificControls (1)"; do
  grep -qF "#define $want" "$configured" || { echo "FAIL: $configured has no '$want'"; exit 1; }
done

ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'vivid|package' -E '^vivid\.' "$@"
