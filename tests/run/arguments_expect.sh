#!/usr/bin/env bash
# arguments_expect.sh PRELOAD_LIB PROGRAM
# Runs PROGRAM with arguments in an empty folder, the virtual camera preloaded
# with its trace on: "--version" prints the version and ends with 0; every
# other command line ends with 2 and the usage text on standard error, and no
# run ever starts (nothing on standard output, no open of the device, no file
# written).
set -u
lib=$(realpath "$1")
program=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
# status|arguments (one word each, space-separated)
cases=(
  "0|--version"
  "2|--help"
  "2|-h"
  "2|--version extra"
  "2|/dev/video0"
  "2|-"
)
for c in "${cases[@]}"; do
  want=${c%%|*}
  read -r -a args <<<"${c#*|}"
  work="$dir/work"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && VCAM_FAST=1 VCAM_TRACE="$dir/trace" LD_PRELOAD="$lib" "$program" "${args[@]}" >"$dir/out" 2>"$dir/err")
  status=$?
  problems=()
  [[ $status == "$want" ]] || problems+=("exit status $status, expected $want")
  [[ -z $(ls -A "$work") ]] || problems+=("files written: $(ls -A "$work" | head -3 | tr '\n' ' ')")
  if grep -q '^open ' "$dir/trace" 2>/dev/null; then problems+=("the device was opened"); fi
  if [[ $want == 0 ]]; then
    grep -qx 'vidprobe [0-9][0-9.]*' "$dir/out" || problems+=("no version on standard output")
    [[ ! -s $dir/err ]] || problems+=("standard error is not empty")
  else
    [[ ! -s $dir/out ]] || problems+=("standard output is not empty")
    for line in "usage: vidprobe " "  device       " "  format       " "  capture      " "  frame files  " \
      " -DVIDPROBE_szDevice=" "man vidprobe"; do
      grep -qF -- "$line" "$dir/err" || problems+=("usage text lacks '$line'")
    done
  fi
  if ((${#problems[@]} > 0)); then
    failed=1
    echo "vidprobe ${args[*]}:"
    printf '  %s\n' "${problems[@]}"
    echo "--- standard output"; cat "$dir/out"
    echo "--- standard error"; cat "$dir/err"
  fi
  rm -f "$dir/trace"
done
exit $failed
