#!/usr/bin/env bash
# Builds the whole test suite with clang, AddressSanitizer (with its
# LeakSanitizer) and UndefinedBehaviorSanitizer in build/sanitize, and runs
# ctest there. Any report fails the run: ASan and LSan stop at the first error,
# UBSan does not recover. The fault matrix runs here too (in-process virtual
# camera, one child per case, each child checked for leaks).
#
# Left out: the vivid guest runs and their checks (not configured here:
# VIDPROBE_BUILD_VIVID=OFF) and the package test (label package), which run
# prebuilt static or installed programs rather than this build's instrumented
# code; and the capture scenarios that make allocations fail by
# capping the data segment, which leaves ASan no room for its own mappings (the
# fault matrix makes the same allocations fail through ASan's allocator).
#
# Usage: scripts/sanitize.sh [extra ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/sanitize"
jobs=$(nproc)
((jobs > 8)) && jobs=8
bash "$root/scripts/install-deps.sh"
mkdir -p "$build"

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDPROBE_BUILD_BENCH=OFF -DVIDPROBE_BUILD_VIVID=OFF \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# Every target but the packaging ones (the statically linked guest programs of
# the vivid runs, which the sanitizer runtimes could not link, are not
# configured).
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*\)$/\1/p' |
  grep -v -E '^(all|clean|depend|edit_cache|install|list_install_components|package|package_source|rebuild_cache|test)$')
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:print_summary=1"
export LSAN_OPTIONS="report_objects=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE '^(vivid|package)$' \
  -E 'CaptureScenario\.Run/.*_cannot_be_allocated' "$@"
