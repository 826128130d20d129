#!/usr/bin/env bash
# Builds everything from a fresh clone and runs every test, step by step:
#   the missing Debian packages; the whole build with warnings as errors, both
#   RelWithDebInfo (build/main, which the later steps use) and Release
#   (build/release); one default run under valgrind; the test suite under
#   AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; bounded
#   fuzzing of the converters and of a whole capture (60 s each); the suite in
#   builds with other settings (scripts/other-defaults.sh) and the aarch64
#   cross build (scripts/test-aarch64.sh) where those scripts exist; then the
#   whole test suite with CTest, vivid guest runs included.
# Each step prints a line when it starts and one when it ends; its whole output
# goes to build/test-logs/<step>.log, and the end of that log is shown only
# when the step fails. A summary of every step closes the output, and CTest's
# own closing line is the last; the exit status is 1 when any step failed.
# Usage: scripts/test.sh   (build trees go to build/ under the project root)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
jobs=$(nproc)
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

steps=0
failures=0
summary=()
failed=()

# The duration of SECONDS seconds, as 7s or 3m05s.
duration() {
  local s=$1
  if ((s < 60)); then echo "${s}s"; else printf '%dm%02ds' $((s / 60)) $((s % 60)); fi
}

# step NAME TITLE NEEDS RESULT COMMAND...: runs COMMAND with all its output in
# build/test-logs/NAME.log. NEEDS names a step that must have passed first
# ("-" for none); RESULT is the function that turns the log into the step's
# one-line result.
step() {
  local name=$1 title=$2 needs=$3 result=$4
  shift 4
  steps=$((steps + 1))
  local log="$logs/$name.log" start=$SECONDS status=0 line
  if [[ $needs != - ]] && [[ " ${failed[*]} " == *" $needs "* ]]; then
    line="not run: step '$needs' failed"
    echo "==> $title: $line"
    summary+=("$(printf '%-16s %-8s %s' "$name" "NOT RUN" "$line")")
    failures=$((failures + 1))
    failed+=("$name")
    return
  fi
  echo "==> $title"
  "$@" >"$log" 2>&1 || status=$?
  local took
  took=$(duration $((SECONDS - start)))
  if ((status == 0)); then
    line=$("$result" "$log")
    echo "    ok, $took: $line"
    summary+=("$(printf '%-16s %-8s %s' "$name" "ok $took" "$line")")
  else
    echo "    FAILED (exit status $status) after $took; from $log:"
    # A compiler's errors come long before the end of a build's log.
    if grep -q -E '(error|Error):' "$log"; then
      grep -E '(error|Error):' "$log" | head -n 20 | sed 's/^/    | /'
      echo "    | ..."
    fi
    tail -n 25 "$log" | sed 's/^/    | /'
    summary+=("$(printf '%-16s %-8s %s' "$name" FAILED "exit status $status, see $log")")
    failures=$((failures + 1))
    failed+=("$name")
  fi
}

# --- Results of the steps, read from their logs ------------------------------
last_line() { grep -v '^[[:space:]]*$' "$1" | tail -n 1; }
# A script's own summary: CTest's closing line where it ran CTest, otherwise
# its last line that is not indented (a script ends with its totals).
script_result() {
  local line
  line=$(ctest_line "$1")
  if [[ -n $line ]]; then
    echo "$line"
  else
    grep -E '^[^[:space:]]' "$1" | tail -n 1
  fi
}
deps_result() {
  local installed
  installed=$(sed -n 's/^Installing: //p' "$1")
  if [[ -n $installed ]]; then echo "installed $installed"; else echo "nothing was missing"; fi
}
build_result() {
  local compiled warnings
  compiled=$(grep -c 'Building C' "$1")
  warnings=$(grep -c 'warning:' "$1")
  echo "$compiled files compiled, $warnings warnings"
}
ctest_line() { grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1; }
sanitize_result() { echo "under ASan, LSan and UBSan: $(ctest_line "$1")"; }
fuzz_result() {
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1)
  echo "${runs:-an unknown number of} executions, no crash"
}
ctest_result() {
  local line total failed_tests skipped guests runs
  line=$(ctest_line "$1")
  total=${line##* }
  failed_tests=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  skipped=$(grep -c '(Skipped)' "$1")
  echo -n "$((total - failed_tests - skipped)) passed, $skipped skipped, $failed_tests failed of $total; "
  guests=$(find build/main/tests/vivid -mindepth 1 -maxdepth 1 -name 'guest*' -type d 2>/dev/null | wc -l)
  if ((guests == 0)); then
    echo -n "vivid: not built"
  elif reason=$(cat build/main/tests/vivid/guest*/skip_reason 2>/dev/null | head -n 1) && [[ -n $reason ]]; then
    echo -n "vivid skipped: $reason"
  else
    runs=$(find build/main/tests/vivid/guest*/share/runs -mindepth 2 -maxdepth 2 -name status | wc -l)
    echo -n "vivid: $runs guest runs in $guests guests"
  fi
  echo
}

# --- The steps ------------------------------------------------------------------
configure_and_build() {  # BUILD_DIR BUILD_TYPE
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE="$2" -DVIDPROBE_WERROR=ON \
    -DBUILD_TESTING=ON -DVIDPROBE_BUILD_BENCH=ON -DVIDPROBE_BUILD_VIVID=ON &&
    cmake --build "$1" -j "$jobs"
}

echo "Testing vidprobe: each step's whole output goes to $logs/"
step deps "Installing the missing Debian packages" - deps_result bash scripts/install-deps.sh
step build "Building everything (RelWithDebInfo, warnings as errors) in build/main" deps build_result \
  configure_and_build build/main RelWithDebInfo
step build-release "Building everything (Release, warnings as errors) in build/release" deps build_result \
  configure_and_build build/release Release
step valgrind "One default run under valgrind (scripts/valgrind.sh)" build last_line \
  bash scripts/valgrind.sh build/main
step sanitizers "The test suite under the sanitizers (scripts/sanitize.sh, build/sanitize)" deps sanitize_result \
  bash scripts/sanitize.sh
step fuzz-convert "Fuzzing the converters for 60 s (fuzz/run.sh, build/fuzz)" deps fuzz_result \
  bash fuzz/run.sh 60
step fuzz-capture "Fuzzing a whole capture for 60 s (fuzz/run.sh capture, build/fuzz)" fuzz-convert fuzz_result \
  bash fuzz/run.sh capture 60
if [[ -f scripts/other-defaults.sh ]]; then
  step other-defaults "The test suite in builds with other settings (scripts/other-defaults.sh)" deps script_result \
    bash scripts/other-defaults.sh
fi
if [[ -f scripts/test-aarch64.sh ]]; then
  step aarch64 "The aarch64 cross build (scripts/test-aarch64.sh)" deps script_result bash scripts/test-aarch64.sh
fi
step ctest "The whole test suite with CTest, vivid guest runs included (build/main)" build ctest_result \
  ctest --test-dir build/main --output-on-failure -j "$jobs"

echo
echo "Summary ($steps steps, $(duration "$SECONDS") in all; logs in $logs/):"
printf '  %s\n' "${summary[@]}"
if ((failures > 0)); then
  echo "FAILED: ${failed[*]}"
else
  echo "Every step passed."
fi
# CTest's own closing line comes last: CI reads it.
[[ -f $logs/ctest.log ]] && ctest_line "$logs/ctest.log"
((failures == 0))
