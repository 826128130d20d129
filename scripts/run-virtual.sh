#!/usr/bin/env bash
# Runs the unmodified vidprobe against the virtual camera (no hardware
# needed), with real pauses and frame pacing, in a fresh folder under out/.
#
#   bash scripts/run-virtual.sh [webcam|tv|output|all-formats|multiplanar]
#
# Builds vidprobe and the preload library in build/run when needed,
# installing missing Debian packages first. Extra virtual-camera settings
# (VCAM_FAULTS, VCAM_FAST, ...; see vcam/README.md) are passed through from
# the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
profile=${1:-webcam}
case "$profile" in
  webcam | tv | output | all-formats | all_formats | multiplanar) ;;
  *)
    echo "usage: $0 [webcam|tv|output|all-formats|multiplanar]" >&2
    exit 2
    ;;
esac

bash "$root/scripts/install-deps.sh"
build="$root/build/run"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVIDPROBE_BUILD_TESTS=OFF -DVIDPROBE_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build" -j"$(nproc)" --target vidprobe vcam_preload >/dev/null

out="$root/out/run-$(date +%Y%m%d-%H%M%S)-$profile"
mkdir -p "$out"
cd "$out"
echo "Running vidprobe on the virtual camera (profile $profile) in $out"
echo
status=0
VCAM_PROFILE="$profile" VCAM_TRACE="$out/vcam-trace.txt" LD_PRELOAD="$build/vcam/libvcam.so" \
  "$build/src/vidprobe" || status=$?
frames=$(find . -maxdepth 1 -name '*.ppm' | wc -l)
echo
echo "vidprobe exited with status $status."
echo "Frames: $frames PPM files in $out"
echo "Device trace (every request the program made): $out/vcam-trace.txt"
exit "$status"
