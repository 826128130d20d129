#!/usr/bin/env bash
# build_tree_launcher_test.sh LAUNCHER RUN_DIR
# Runs the build tree's vidprobe-virtual in RUN_DIR on the tv profile and
# checks that this build's vidprobe ran to the end on the virtual camera.
set -uo pipefail
launcher=$1 run_dir=$2
rm -rf "$run_dir"
mkdir -p "$run_dir"
cd "$run_dir" || exit 1
VCAM_FAST=1 "$launcher" tv >stdout.txt 2>stderr.txt
status=$?
frames=$(find . -maxdepth 1 -name '*.ppm' | wc -l)
if [[ $status -ne 0 || -s stderr.txt || $frames -eq 0 ]] ||
  ! grep -q '^Video device name : Virtual TV capture card' stdout.txt; then
  echo "FAIL: exit status $status, $frames frame files; standard error:"
  cat stderr.txt
  tail -n 5 stdout.txt
  exit 1
fi
echo "build tree launcher: exit status 0, $frames frame files"
rm -rf "$run_dir"
