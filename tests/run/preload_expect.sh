#!/usr/bin/env bash
# preload_expect.sh PRELOAD_LIB PROGRAM out:LINE|trace:LINE...
# Runs PROGRAM in a fresh temporary folder with the virtual camera preloaded
# (VCAM_* settings come from the environment) and passes when it exits with
# status 0 and every LINE appears, whole, in its standard output ("out:") or
# in the camera's trace of calls ("trace:"), or as part of a trace line
# ("trace-part:").
set -u
lib=$(realpath "$1")
program=$(realpath "$2")
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && VCAM_TRACE="$dir/trace" LD_PRELOAD="$lib" "$program" >"$dir/out")
status=$?
failed=0
if [[ $status != 0 ]]; then
  echo "exit status $status, expected 0"
  failed=1
fi
for expectation in "$@"; do
  where=${expectation%%:*}
  line=${expectation#*:}
  whole=-x
  [[ $where == trace-part ]] && where=trace whole=""
  if ! grep -q $whole -F -- "$line" "$dir/$where"; then
    echo "missing from $where: $line"
    failed=1
  fi
done
if [[ $failed != 0 ]]; then
  echo "--- output"; cat "$dir/out"
  echo "--- trace"; cat "$dir/trace"
fi
exit $failed
