#!/usr/bin/env bash
# build_dummy_hcd.sh KERNEL_VERSION OUT_KO
# Builds the dummy USB host and device controller (dummy_hcd) out of tree for
# the guest's kernel with isochronous transfers added (dummy_hcd_iso.patch):
# Debian ships dummy_hcd with its isochronous endpoints left out and fails
# every isochronous transfer, so a UVC gadget bound to it never streams. Same
# sources as build_vimc.sh: package linux-source-<series> and the headers of
# KERNEL_VERSION. Writes OUT_KO, or prints why it cannot and exits 1. A module
# already built and newer than this script and the patch is kept.
set -uo pipefail
ver=$1
out_ko=$2
here=$(cd "$(dirname "$0")" && pwd)
patch_file=$here/dummy_hcd_iso.patch

if [[ -s $out_ko && $out_ko -nt $here/build_dummy_hcd.sh && $out_ko -nt $patch_file ]]; then
  exit 0
fi
build=""
for b in /lib/modules/$ver/build /usr/src/linux-headers-$ver; do
  [[ -r $b/Makefile ]] && { build=$b; break; }
done
[[ -n $build ]] || { echo "no headers of kernel $ver to build dummy_hcd (Debian package linux-headers-$ver)"; exit 1; }
series=$(echo "$ver" | cut -d. -f1,2)
tarball=""
for t in /usr/src/linux-source-"$series".tar.* /usr/src/linux-source-*.tar.*; do
  [[ -r $t ]] && { tarball=$t; break; }
done
[[ -n $tarball ]] || { echo "no kernel source to build dummy_hcd (Debian package linux-source-$series)"; exit 1; }
command -v make >/dev/null || { echo "no make to build dummy_hcd"; exit 1; }
command -v patch >/dev/null || { echo "no patch to build dummy_hcd"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
top=$(tar -tf "$tarball" 2>/dev/null | head -1 | cut -d/ -f1)
if ! tar -xf "$tarball" -C "$work" "$top/drivers/usb/gadget/udc/dummy_hcd.c" 2>"$work/tar.log"; then
  echo "cannot unpack dummy_hcd from $tarball: $(tail -1 "$work/tar.log")"
  exit 1
fi
src=$work/dummy_hcd
mkdir -p "$src"
mv "$work/$top/drivers/usb/gadget/udc/dummy_hcd.c" "$src/"
echo 'obj-m := dummy_hcd.o' >"$src/Kbuild"
if ! patch -d "$src" -p1 -s <"$patch_file" >"$work/patch.log" 2>&1; then
  echo "dummy_hcd_iso.patch does not apply to $tarball: $(head -1 "$work/patch.log")"
  exit 1
fi
if ! make -C "$build" M="$src" modules >"$work/make.log" 2>&1; then
  echo "building dummy_hcd against $build failed: $(grep -m1 -i error "$work/make.log")"
  exit 1
fi
mkdir -p "$(dirname "$out_ko")"
cp "$src/dummy_hcd.ko" "$out_ko.tmp" && mv "$out_ko.tmp" "$out_ko"
