#!/usr/bin/env bash
# Cross-builds vidprobe for 64-bit ARM (cmake/toolchain-aarch64.cmake, Debian's
# g++-aarch64-linux-gnu) and runs every unit and in-process test program under
# user-mode QEMU, once with 4 KiB and once with 16 KiB pages (the page size of
# Raspberry Pi 5 kernels). Tests whose premise qemu-user breaks (memory limits,
# the leak checker's ptrace, ENOSYS for unknown requests) find that out
# themselves and report themselves skipped, with the reason. Then the vivid
# suite of the cross build in an emulated arm64 guest (scripts/vivid-aarch64.sh).
# Prints a short summary; the whole log is build/aarch64-test.log, and each
# program's results are under build/aarch64/test-results/.
# Usage: scripts/test-aarch64.sh [--configure-only]
#   --configure-only: build GoogleTest for the target and configure the cross
#   build in build/aarch64, nothing more (bench/convert/insn_per_pixel.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build
log=$root/build/aarch64-test.log
: >"$log"
jobs=$(nproc)
toolchain=$root/cmake/toolchain-aarch64.cmake
build=$root/build/aarch64
gtest_build=$root/build/aarch64-googletest
results=$build/test-results

fail() {
  echo "aarch64: $1 (log: $log)"
  tail -40 "$log"
  exit 1
}

start=$SECONDS
bash scripts/install-deps.sh >>"$log" 2>&1 || fail "installing the packages failed"

# GoogleTest for the target, built from Debian's source package (googletest):
# no arm64 packages are needed on the host. For the same reason the cross
# build decodes no JPEG (VIDPROBE_JPEG=OFF: MJPEG frames get the pass-through
# copy and the JPEG tests report themselves skipped).
if [[ ! -f $gtest_build/install/lib/cmake/GTest/GTestConfig.cmake ]]; then
  {
    cmake -S /usr/src/googletest -B "$gtest_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$gtest_build/install" &&
      cmake --build "$gtest_build" -j "$jobs" && cmake --install "$gtest_build"
  } >>"$log" 2>&1 || fail "building GoogleTest for aarch64 failed"
fi

{
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVIDPROBE_WERROR=ON -DCMAKE_PREFIX_PATH="$gtest_build/install" -DVIDPROBE_JPEG=OFF
} >>"$log" 2>&1 || fail "configuring the cross build failed"
[[ ${1:-} != --configure-only ]] || { echo "aarch64: configured in $build"; exit 0; }
# Every test program but the vivid checker (it reads the x86 guest's runs).
mapfile -t programs < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(.*_tests\)$/\1/p' |
  grep -vx vivid_tests | sort)
[[ ${#programs[@]} -gt 0 ]] || fail "no test programs found in the cross build"
cmake --build "$build" -j "$jobs" >>"$log" 2>&1 || fail "the cross build failed"
file "$build/src/vidprobe" | grep -q 'ARM aarch64' || fail "the cross build did not make an aarch64 program"
# The package of the cross build is labelled with the target's architecture.
(cd "$build" && rm -f vidprobe_*.deb && cpack -G DEB) >>"$log" 2>&1 || fail "packaging the cross build failed"
deb=$(ls "$build"/vidprobe_*_arm64.deb 2>/dev/null) || fail "the cross build's package is not labelled arm64"
[[ $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || fail "the cross build's package says it is not for arm64"
echo "aarch64: cross build, ${#programs[@]} test programs and $(basename "$deb") ($((SECONDS - start)) s)"

qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64) || fail "qemu-aarch64-static is missing"
export QEMU_LD_PREFIX=/usr/aarch64-linux-gnu
status=0
totals=()
for page in 4096 16384; do
  t0=$SECONDS
  out=$results/page-$page
  rm -rf "$out"
  mkdir -p "$out"
  pids=()
  for program in "${programs[@]}"; do
    path=$(find "$build/tests" -name "$program" -type f -perm -u+x | head -1)
    (
      cd "$(dirname "$path")"
      rc=0
      QEMU_PAGESIZE=$page timeout 900 "$qemu" "$path" --gtest_brief=1 \
        --gtest_output="xml:$out/$program.xml" >"$out/$program.log" 2>&1 || rc=$?
      echo $rc >"$out/$program.status"
    ) &
    pids+=($!)
  done
  wait "${pids[@]}"

  passed=0
  skipped=0
  failed=0
  broken=()
  for program in "${programs[@]}"; do
    cat "$out/$program.log" >>"$log"
    rc=$(cat "$out/$program.status")
    xml=$out/$program.xml
    if [[ ! -s $xml ]]; then
      broken+=("$program (status $rc, no results)")
      continue
    fi
    total=$(grep -c '<testcase ' "$xml" || true)
    s=$(grep -c 'result="skipped"' "$xml" || true)
    f=$(grep -c '<failure ' "$xml" || true)
    f_cases=$(grep -B1 '<failure ' "$xml" | grep -c '<testcase ' || true)
    if [[ $f_cases -gt 0 ]]; then f=$f_cases; fi
    passed=$((passed + total - s - f))
    skipped=$((skipped + s))
    failed=$((failed + f))
    if [[ $rc -ne 0 && $f -eq 0 ]]; then broken+=("$program (status $rc)"); fi
  done
  echo "aarch64, ${page}-byte pages: $passed passed, $skipped skipped, $failed failed ($((SECONDS - t0)) s)"
  totals+=("$passed passed, $skipped skipped with $((page / 1024)) KiB pages")
  if [[ $failed -gt 0 || ${#broken[@]} -gt 0 ]]; then
    status=1
    { grep -h '^\[  FAILED  \]' "$out"/*.log || true; } | sort -u | sed 's/^/  /' | head -20
    for b in "${broken[@]}"; do echo "  ended badly: $b"; done
  fi
done
# Why tests were skipped, once each (gtest keeps the reason after the location).
grep -h -o '<skipped message="[^"]*"' "$results"/page-*/*.xml 2>/dev/null |
  sed 's/^<skipped message="//; s/"$//; s/^.*&#x0A;//' | sort | uniq -c |
  sed 's/^ *\([0-9]*\) /  skipped (\1, both runs): /' || true
# The vivid suite of the aarch64 build in an emulated arm64 guest.
vivid_line=$(bash scripts/vivid-aarch64.sh 2>&1) || status=1
echo "$vivid_line"
[[ $status -eq 0 ]] || { echo "aarch64: tests failed (log: $log)"; exit 1; }
echo "aarch64: ${totals[0]}; ${totals[1]}; ${vivid_line#aarch64 }; $((SECONDS - start)) s in all"
