#!/usr/bin/env bash
# expect_run.sh STATUS EXPECTED_STDOUT COMMAND...
# Runs COMMAND in a fresh temporary folder and passes when it exits with STATUS
# and prints exactly EXPECTED_STDOUT (escapes like \n are interpreted).
set -u
want_status=$1
want_out=$(printf '%bx' "$2")
want_out=${want_out%x}
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
got_out=$(cd "$dir" && "$@"; echo "status=$?")
got_status=${got_out##*status=}
got_out=${got_out%status=*}
if [[ "$got_status" != "$want_status" || "$got_out" != "$want_out" ]]; then
  printf 'expected status %s and output:\n%s\ngot status %s and output:\n%s\n' \
    "$want_status" "$want_out" "$got_status" "$got_out"
  exit 1
fi
