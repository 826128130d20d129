#!/usr/bin/env bash
# The vivid runs of the aarch64 cross build in an emulated arm64 guest: the
# statically linked aarch64 builds of vidprobe run one after another against
# the kernel's vivid driver under qemu-system-aarch64 (QEMU's virt board), and
# the aarch64 checker (under qemu-user) judges what each printed, its status
# and its frames against vivid's colour bars, as the x86 suite does.
# Debian's arm64 kernel and static busybox are fetched with apt-get into
# build/aarch64/vivid-arm64 (a private package list: the host's own lists and
# architectures stay as they are) and unpacked there, never installed.
# Prints a short summary; the whole log is build/aarch64-vivid.log.
# Usage: scripts/vivid-aarch64.sh   (after scripts/test-aarch64.sh, which it
# runs first when the cross build is missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$root/build/aarch64
work=$build/vivid-arm64
log=$root/build/aarch64-vivid.log
mkdir -p "$work"
: >"$log"
start=$SECONDS

fail() {
  echo "aarch64 vivid: $1 (log: $log)"
  tail -40 "$log"
  exit 1
}

[[ -f $build/CMakeCache.txt ]] || bash scripts/test-aarch64.sh >>"$log" 2>&1 || fail "the cross build failed"
cmake --build "$build" -j "$(nproc)" --target vivid_programs vivid_tests >>"$log" 2>&1 ||
  fail "building the vivid programs failed"

# Debian's arm64 kernel (with vivid as a module) and busybox, once.
kernel_root=$work/kernel-root
busybox=$work/busybox-root/bin/busybox
if [[ ! -x $busybox ]] || ! ls "$kernel_root"/lib/modules/*/modules.dep >/dev/null 2>&1; then
  apt_dir=$work/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
  apt_opts=(-o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Architecture=arm64
    -o APT::Architectures::=arm64 -o Dir::State::status=/dev/null)
  {
    apt-get "${apt_opts[@]}" update -qq &&
      pkg=$(apt-cache "${apt_opts[@]}" depends linux-image-arm64 | awk '/Depends: linux-image-[0-9]/ { print $2; exit }') &&
      [[ -n $pkg ]] && rm -rf "$apt_dir/debs"/* "$kernel_root" "$work/busybox-root" &&
      (cd "$apt_dir/debs" && apt-get "${apt_opts[@]}" download "$pkg" busybox-static) &&
      dpkg-deb -x "$apt_dir"/debs/linux-image-*.deb "$kernel_root" &&
      dpkg-deb -x "$apt_dir"/debs/busybox-static_*.deb "$work/busybox-root" &&
      /sbin/depmod -b "$kernel_root" "${pkg#linux-image-}" &&
      rm -rf "$apt_dir/debs"
  } >>"$log" 2>&1 || {
    echo "aarch64 vivid: skipped, Debian's arm64 kernel and busybox could not be fetched (log: $log)"
    exit 0
  }
fi

# The guest runs and their checks, through the cross build's own CTest tests.
status=0
VIVID_ARCH=aarch64 VIVID_KERNEL_ROOT=$kernel_root VIVID_BUSYBOX=$busybox QEMU_LD_PREFIX=/usr/aarch64-linux-gnu \
  ctest --test-dir "$build" -L vivid -j 4 --output-on-failure >>"$log" 2>&1 || status=$?
result=$(grep -E 'tests passed|tests failed' "$log" | tail -1)
guests=$(grep -hoE '^guest ran for [0-9]+ s|^SKIPPED: .*' "$build/Testing/Temporary/LastTest.log" 2>/dev/null |
  sed 's/^guest ran for //' | paste -sd, - || true)
[[ -z $guests ]] || result="$result; guests: $guests"
if [[ $status -ne 0 ]]; then
  grep -E '\*\*\*Failed|\*\*\*Skipped|\(Failed\)' "$log" | sed 's/^/  /' | head -20
  fail "${result:-ctest failed}"
fi
echo "aarch64 vivid: ${result:-no result} ($((SECONDS - start)) s)"
