#!/usr/bin/env bash
# compare.sh BUILD_DIR
# 1. Side by side on the same virtual camera (preload library, fast mode, profile
# all_formats): the raw capture rate of v4l2-ctl (mmap streaming to /dev/null,
# the bound), ffmpeg writing %08d.ppm files, and vidprobe (the builds
# vidprobe_bench_<format>_<size>, 100 frames each), into a RAM-backed folder and
# onto disk, 100 frames each.
# 2. The same job without the camera, from one raw frame already in a file:
# ffmpeg converting it 100 times into %08d.ppm files, beside vidprobe's own
# writer path (capture_bench BM_WriterOnly) and the shared floor (BM_FileFloor).
# Prints frames per second (wall clock) and CPU time (user + system) per frame;
# the v4l2-ctl bound streams 1000 frames, so that its time is measurable.
# Needs ffmpeg and v4l-utils (bench/packages.txt).
set -eu
build=$(cd "$1" && pwd)
cmake --build "$build" --target vidprobe_capture_bench capture_bench vcam_preload > /dev/null
frames=100
lib=$build/vcam/libvcam.so
export VCAM_PROFILE=all_formats VCAM_FAST=1
ram=${VIDPROBE_BENCH_RAM_DIR:-/dev/shm}/vidprobe-compare
disk=${VIDPROBE_BENCH_DISK_DIR:-/var/tmp}/vidprobe-compare
timing=$(mktemp)
trap 'rm -rf "$timing" "$timing.all" "$ram" "$disk"' EXIT

repeats=${VIDPROBE_BENCH_REPEATS:-3}
preload=$lib

# run LABEL FOLDER FRAMES COMMAND...: timed runs in a fresh folder, the best of
# $repeats (the machine may be busy with other work). The wall clock is read
# in nanoseconds around the command (time(1)'s own has 10 ms steps, less than
# a fast run takes); the CPU time is time(1)'s.
run() {
  local label=$1 dir=$2 n=$3
  shift 3
  : > "$timing.all"
  for ((r = 0; r < repeats; r++)); do
    rm -rf "$dir" && mkdir -p "$dir"
    local t0 t1
    t0=$(date +%s%N)
    (cd "$dir" && /usr/bin/time -o "$timing" -f '%U %S' env LD_PRELOAD="$preload" "$@" > /dev/null 2>&1) ||
      echo "  ($label exited with $?)"
    t1=$(date +%s%N)
    echo "$(((t1 - t0) / 1000)) $(cat "$timing")" >> "$timing.all"
  done
  local saved
  saved=$(find "$dir" -name '*.ppm' | wc -l)
  sort -n "$timing.all" | head -1 | awk -v label="$label" -v n="$n" -v saved="$saved" \
    '{ printf "%-34s %6.1f frames/s %7.2f ms CPU/frame  (%d files)\n", label, n * 1e6 / $1, ($2 + $3) * 1000 / n, saved }'
}

declare -A ffmpeg_format=([YUYV]=yuyv422 [YU12]=yuv420p [BA81]=bayer_bggr8)
for size in 1920x1080 640x480; do
  w=${size%x*} h=${size#*x}
  for format in YUYV YU12 BA81; do
    echo "== $format $size, $frames frames"
    # The bound streams ten times the frames: 100 of them take less than the
    # CPU clock's 10 ms steps at 640x480.
    run "v4l2-ctl raw (bound)" "$ram" "$((frames * 10))" v4l2-ctl -d /dev/video0 \
      --set-fmt-video=width=$w,height=$h,pixelformat=$format --stream-mmap --stream-count="$((frames * 10))" \
      --stream-to=/dev/null
    for where in ram disk; do
      dir=$ram
      [[ $where == disk ]] && dir=$disk
      run "ffmpeg -> $where" "$dir" "$frames" ffmpeg -hide_banner -loglevel error -f v4l2 -video_size "$size" \
        -input_format "${ffmpeg_format[$format]}" -i /dev/video0 -fps_mode passthrough -frames:v "$frames" -f image2 %08d.ppm
      run "vidprobe -> $where" "$dir" "$frames" "$build/bench/capture/vidprobe_bench_${format}_${size}"
    done
  done
done

echo "== without the camera: one 1920x1080 frame saved $frames times"
raw=$ram-raw
mkdir -p "$raw"
trap 'rm -rf "$timing" "$timing.all" "$ram" "$disk" "$raw"' EXIT
for format in YUYV YU12 BA81; do
  LD_PRELOAD=$lib v4l2-ctl -d /dev/video0 --set-fmt-video=width=1920,height=1080,pixelformat=$format \
    --stream-mmap --stream-count=1 --stream-to="$raw/frame.$format" > /dev/null 2>&1
  for where in ram disk; do
    dir=$ram
    [[ $where == disk ]] && dir=$disk
    preload="" run "ffmpeg $format file -> $where" "$dir" "$frames" ffmpeg -hide_banner -loglevel error \
      -stream_loop $((frames - 1)) -f rawvideo -pix_fmt "${ffmpeg_format[$format]}" -video_size 1920x1080 \
      -i "$raw/frame.$format" -f image2 %08d.ppm
  done
done
# Debian's Google Benchmark library is compiled without NDEBUG, so it warns
# that it "was built as DEBUG": that concerns its own bookkeeping, not the
# timed loop (inlined from its header into this build's optimised code). Said once here
# instead.
echo "(Google Benchmark: Debian's library is built without NDEBUG; its DEBUG notice does not concern the timed code)"
"$build/bench/capture/capture_bench" --benchmark_filter='BM_WriterOnly/.*/w:1920|BM_FileFloor|BM_ImageAllocation|BM_ConvertOnly' 2>&1 |
  grep -v 'Library was built as DEBUG'
