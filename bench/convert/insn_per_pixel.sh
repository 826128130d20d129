#!/usr/bin/env bash
# Instructions a pixel of the conversions on aarch64, counted under qemu-user
# (no ARM hardware needed): ours at the scalar level and with NEON, and
# libyuv's own arm64 build (Debian's libyuv0:arm64, fetched into build/ with
# apt-get and unpacked there, never installed) for the conversions it has.
# Each count is the difference between runs converting the frame 3 times and
# once, halved, from qemu's log of the blocks it translated and executed
# (-d in_asm,exec,nochain), divided by the pixels of the frame.
# Usage: [FORMATS="YUYV YU12 BA81"] bench/convert/insn_per_pixel.sh [width height]   (default all, 640 480)
# Needs the cross build of scripts/test-aarch64.sh (configured if missing; only
# the probe and the convert layer are built).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
w=${1:-640}
h=${2:-480}
build=$root/build/aarch64
out=$root/build/aarch64-insn
mkdir -p "$out"

if [[ ! -f $build/CMakeCache.txt ]]; then
  bash scripts/test-aarch64.sh --configure-only >/dev/null
fi
# The probe is a target of every build (bench/CMakeLists.txt), on the convert layer.
cmake --build "$build" --target insn_probe >/dev/null
probe=$build/bench/insn_probe

# libyuv0:arm64 from Debian, with a private apt state so that the host's
# package lists and architectures stay as they are.
apt_dir=$out/apt
yuv_root=$out/libyuv-root
if [[ ! -f $yuv_root/usr/lib/aarch64-linux-gnu/libyuv.so.0 ]]; then
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
  apt_opts=(-o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Architecture=arm64
    -o APT::Architectures::=arm64 -o Dir::State::status=/dev/null)
  if apt-get "${apt_opts[@]}" update -qq >/dev/null 2>&1 &&
    (cd "$apt_dir/debs" && apt-get "${apt_opts[@]}" download libyuv0 libjpeg62-turbo >/dev/null 2>&1); then
    for deb in "$apt_dir"/debs/*.deb; do dpkg-deb -x "$deb" "$yuv_root"; done
  else
    echo "(libyuv0:arm64 could not be fetched: its column stays empty)"
  fi
fi

qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64)
export QEMU_LD_PREFIX=/usr/aarch64-linux-gnu
export QEMU_SET_ENV="LD_LIBRARY_PATH=$yuv_root/usr/lib/aarch64-linux-gnu"

# Instructions executed by one run: each executed block counts the
# instructions qemu listed when it translated that block.
count() {
  local log=$out/qemu.log
  "$qemu" -d in_asm,exec,nochain -D "$log" "$probe" "$@" >/dev/null || return 1
  awk '
    /^IN:/ { intb = 1; start = ""; n = 0; next }
    intb && /^0x/ { a = $1; sub(/:$/, "", a); sub(/^0x0*/, "", a); if (start == "") start = a; n++; next }
    intb { if (start != "") size[start] = n; intb = 0 }
    /^Trace/ { split($0, f, "/"); pc = f[2]; sub(/^0*/, "", pc); total += size[pc] }
    END { printf "%d\n", total }' "$log"
  rm -f "$log"
}

# Instructions a pixel of one conversion, to two decimals.
per_pixel() {
  local one three
  one=$(count "$1" "$2" "$w" "$h" 1 ${3:-}) || { echo "-"; return; }
  three=$(count "$1" "$2" "$w" "$h" 3 ${3:-}) || { echo "-"; return; }
  awk -v a="$one" -v b="$three" -v p=$((w * h)) 'BEGIN { printf "%.2f\n", (b - a) / 2 / p }'
}

echo "Instructions a pixel on aarch64 under qemu-user, ${w}x${h}:"
printf '%-6s %10s %10s %10s %14s\n' format scalar NEON libyuv "NEON/libyuv"
for fmt in ${FORMATS:-YUYV UYVY YU12 422P NV12 NV16 YVYU RGBP RGBO BGR3 RGB4 BGR4 GREY Y41P BA81 SWAP}; do
  scalar=$(per_pixel ours "$fmt" scalar)
  neon=$(per_pixel ours "$fmt")
  yuv=$(per_pixel libyuv "$fmt" 2>/dev/null)
  ratio=$(awk -v a="$neon" -v b="$yuv" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else printf "-" }')
  printf '%-6s %10s %10s %10s %14s\n' "$fmt" "$scalar" "$neon" "$yuv" "$ratio"
done
