#!/usr/bin/env bash
# Runs the unmodified vidprobe against the virtual camera (no hardware
# needed), with real pauses and frame pacing, in a fresh folder under out/
# (out/latest names the newest), through the launcher vidprobe-virtual.
#
#   bash scripts/run-virtual.sh [--program PROGRAM|BUILD_FOLDER] [PROFILE]
#
# PROFILE: a profile of the virtual camera (vcam/Profiles.def; webcam by default). The program
# is the default build of vidprobe, made in build/run when needed (a missing
# compiler, CMake or JPEG library is installed first: scripts/packages-run.txt),
# or PROGRAM: another build of vidprobe, or a build folder (its src/vidprobe).
# all-formats instead runs one build per converter family
# (tools/CMakeLists.txt), side by side, each in a folder of its own. Extra virtual-camera settings (VCAM_FAULTS, VCAM_FAST, ...; see
# vcam/README.md) are passed through from the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The camera's profiles: each name, then its other spelling where it has one.
profile_line='^VCAM_PROFILE\([a-z_0-9]+, "([a-z0-9_-]+)", "([a-z0-9_-]*)", [A-Za-z_0-9]+\)$'
mapfile -t profile_names < <(sed -n -E "s/$profile_line/\1/p" "$root/vcam/Profiles.def")
mapfile -t profile_spellings < <(sed -n -E "s/$profile_line/\1\n\2/p" "$root/vcam/Profiles.def" | sed '/^$/d')
known_profile() {
  local name
  for name in "${profile_spellings[@]}"; do [[ $1 == "$name" ]] && return 0; done
  return 1
}
usage() {
  local IFS='|'
  echo "usage: $0 [--program PROGRAM|BUILD_FOLDER] [${profile_names[*]}]"
}
program=""
profile=""
while (($# > 0)); do
  case $1 in
    -h | --help)
      usage
      exit 0
      ;;
    --program)
      (($# >= 2)) || { usage >&2; exit 2; }
      program=$2
      shift 2
      ;;
    --program=*)
      program=${1#--program=}
      shift
      ;;
    *)
      if ! known_profile "$1"; then
        echo "$0: unknown profile or option '$1'" >&2
        usage >&2
        exit 2
      fi
      [[ -z $profile ]] || { usage >&2; exit 2; }
      profile=$1
      shift
      ;;
  esac
done
profile=${profile:-webcam}
[[ $profile == all_formats ]] && profile=all-formats
if [[ -n $program ]]; then
  if [[ $profile == all-formats ]]; then
    echo "$0: all-formats runs builds of its own, one per pixel format: leave out --program" >&2
    exit 2
  fi
  if [[ ! -e $program ]]; then
    echo "$0: $program does not exist" >&2
    exit 1
  fi
  program=$(readlink -f -- "$program")
fi

bash "$root/scripts/install-deps.sh" run
build="$root/build/run"
log="$build/build.log"
targets=(vidprobe vcam_preload)
[[ $profile == all-formats ]] && targets+=(vidprobe_format_tour)
if [[ -x $build/src/vidprobe ]]; then
  echo "Bringing the build in build/run up to date (log: build/run/build.log)"
else
  echo "Building vidprobe and the virtual camera in build/run, a Release build without the tests"
  echo "(about 10 s the first time; log: build/run/build.log)"
fi
mkdir -p "$build"
if ! {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
    cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
} >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The build failed; its whole log is $log" >&2
  exit 1
fi
warnings=$(grep -c 'warning:' "$log" || true)
((warnings == 0)) || echo "The build printed compiler warnings ($warnings): see $log"
launcher="$build/tools/vidprobe-virtual"

runs="$root/out"
out="$runs/run-$(date +%Y%m%d-%H%M%S)-$profile"
mkdir -p "$out"
ln -sfn "$(basename "$out")" "$runs/latest"
cd "$out"

# What the out/ folder holds now, and how to clear it.
closing_note() {
  local count
  count=$(find "$runs" -mindepth 1 -maxdepth 1 -name 'run-*' | wc -l)
  echo "This run wrote $(du -sh "$out" | cut -f1) to $out (also out/latest);"
  echo "out/ holds $count run$( ((count == 1)) || echo s), $(du -sh "$runs" | cut -f1) in all: rm -rf out/ removes them."
}

if [[ $profile == all-formats ]]; then
  echo "Running one build of vidprobe per converter family on the virtual camera's all-formats"
  echo "profile, side by side, each asking for its pixel format and capturing 10 frames, in $out"
  echo
  pids=()
  formats=()
  while IFS='|' read -r format family tour_program; do
    mkdir -p "$format"
    (cd "$format" && VCAM_TRACE="$out/$format/vcam-trace.txt" \
      "$launcher" --program "$tour_program" all-formats >console.txt 2>&1) &
    pids+=($!)
    formats+=("$format|$family")
  done <"$build/tools/format-tour.txt"
  failed=0
  printf '%-6s %-38s %-6s %-7s %-9s %s\n' Format "Converter family" Status Frames Warnings "Format set on the device"
  for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    IFS='|' read -r format family <<<"${formats[$i]}"
    frames=$(find "$format" -maxdepth 1 -name '*.ppm' | wc -l)
    warned=$(grep -c ' warning : ' "$format/console.txt" || true)
    set_format=$(sed -n 's/^Video data format used : .*image width : \([0-9]*\), image height : \([0-9]*\), .*FOURCC code : \(....\), .*/\3 \1x\2/p' "$format/console.txt" | tail -n 1)
    printf '%-6s %-38s %-6s %-7s %-9s %s\n' "$format" "$family" "$status" "$frames" "$warned" "${set_format:-(none)}"
    ((status == 0 && frames == 10)) || failed=1
  done
  echo
  echo "Each folder holds the frame files, console.txt (what vidprobe printed) and vcam-trace.txt"
  echo "(every request it made). The warnings are the same in every run: this camera has one"
  echo "input, no standards and no cropping, so it refuses vidprobe's default input 1, PAL and crop reset."
  closing_note
  exit "$failed"
fi

shown=${program:-vidprobe}
[[ -d $shown ]] && shown=$shown/src/vidprobe
echo "Running $shown on the virtual camera (profile $profile) in $out"
echo
launch=("$launcher")
[[ -z $program ]] || launch+=(--program "$program")
status=0
VCAM_TRACE="$out/vcam-trace.txt" "${launch[@]}" "$profile" || status=$?
frames=$(find . -maxdepth 1 -name '*.ppm' | wc -l)
echo
echo "vidprobe exited with status $status; $frames frame files (PPM) in $out"
echo "Device trace (every request the program made): $out/vcam-trace.txt"
if [[ $profile == output ]]; then
  echo "The output profile is a video output device, not a capture device: vidprobe says so"
  echo "after the capability line, runs its reports and leaves the capture out, hence no"
  echo "frame and the exit status 1."
fi
closing_note
exit "$status"
