#!/usr/bin/env bash
# build_vimc.sh KERNEL_VERSION OUT_KO
# Builds the vimc test driver (a media controller pipeline of sub-devices) out
# of tree for the guest's kernel: Debian's kernel does not ship it, but its
# source (package linux-source-<series>) and that kernel's headers (package
# linux-headers-KERNEL_VERSION) build it. Writes OUT_KO, or prints why it
# cannot and exits 1. A module already built and newer than this script is
# kept.
set -uo pipefail
ver=$1
out_ko=$2
here=$(cd "$(dirname "$0")" && pwd)

if [[ -s $out_ko && $out_ko -nt $here/build_vimc.sh ]]; then
  exit 0
fi
build=""
for b in /lib/modules/$ver/build /usr/src/linux-headers-$ver; do
  [[ -r $b/Makefile ]] && { build=$b; break; }
done
[[ -n $build ]] || { echo "no headers of kernel $ver to build vimc (Debian package linux-headers-$ver)"; exit 1; }
series=$(echo "$ver" | cut -d. -f1,2)
tarball=""
for t in /usr/src/linux-source-"$series".tar.* /usr/src/linux-source-*.tar.*; do
  [[ -r $t ]] && { tarball=$t; break; }
done
[[ -n $tarball ]] || { echo "no kernel source to build vimc (Debian package linux-source-$series)"; exit 1; }
command -v make >/dev/null || { echo "no make to build vimc"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
top=$(tar -tf "$tarball" 2>/dev/null | head -1 | cut -d/ -f1)
if ! tar -xf "$tarball" -C "$work" "$top/drivers/media/test-drivers/vimc" 2>"$work/tar.log"; then
  echo "cannot unpack vimc from $tarball: $(tail -1 "$work/tar.log")"
  exit 1
fi
src=$work/$top/drivers/media/test-drivers/vimc
if ! make -C "$build" M="$src" CONFIG_VIDEO_VIMC=m modules >"$work/make.log" 2>&1; then
  echo "building vimc against $build failed: $(grep -m1 -i error "$work/make.log")"
  exit 1
fi
mkdir -p "$(dirname "$out_ko")"
cp "$src/vimc.ko" "$out_ko.tmp" && mv "$out_ko.tmp" "$out_ko"
