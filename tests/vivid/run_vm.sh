#!/usr/bin/env bash
# run_vm.sh OUT CACHE PRESS NAME=PROGRAM[=CONTROL[=PARAMS]]...
# (PARAMS "vimc": the run is made against vimc instead of vivid, built out of
# tree by build_vimc.sh.)
# Boots Debian's kernel under QEMU with vivid loaded and runs each statically
# linked PROGRAM in turn against it, each in its own folder OUT/share/runs/NAME
# on a 9p shared folder, where its standard output (stdout.txt), exit status
# (status) and frame files come back. With CONTROL, the static tool PRESS first
# presses that vivid control (an error-injection button). PARAMS (the rest of
# the argument, spaces and "=" included) are vivid's module parameters for
# that run instead of the guest's defaults. CACHE keeps the
# unpacked kernel and the initramfs between runs; several guests may share it.
#
# Exit status: 0 when the guest made every run (the checks judge the results),
# 1 when it failed or hung (killed after VIVID_VM_TIMEOUT seconds, 270 unless
# set), 77 when QEMU, busybox or the kernel cannot be had; then the reason is
# printed and kept in OUT/skip_reason for the checks to report.
# VIVID_QEMU names another QEMU binary, VIVID_KERNEL_ROOT a folder holding
# boot/vmlinuz-* and lib/modules/*, VIVID_VM_ACCEL=tcg forbids KVM.
# VIVID_ARCH=aarch64 boots an arm64 kernel on QEMU's virt board instead
# (emulated; VIVID_KERNEL_ROOT and VIVID_BUSYBOX then give the arm64 kernel
# and static busybox, as scripts/vivid-aarch64.sh does).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
cache=$2
press=$3
shift 3
vm_timeout=${VIVID_VM_TIMEOUT:-270}
run_timeout=${VIVID_RUN_TIMEOUT:-120}
export PATH=$PATH:/usr/sbin:/sbin

rm -rf "$out"
mkdir -p "$out" "$cache"

skip() {
  echo "$*" >"$out/skip_reason"
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}

# --- QEMU and busybox ------------------------------------------------------
if [[ ${VIVID_ARCH:-} == aarch64 ]]; then
  qemu_name=qemu-system-aarch64 qemu_package=qemu-system-arm machine=(-M virt) console=ttyAMA0
else
  qemu_name=qemu-system-x86_64 qemu_package=qemu-system-x86 machine=() console=ttyS0
fi
qemu=${VIVID_QEMU:-$(command -v $qemu_name)}
[[ -n $qemu && -x $qemu ]] || skip "$qemu_name not found (Debian package $qemu_package)"
busybox=""
for b in ${VIVID_BUSYBOX:-} /bin/busybox /usr/bin/busybox; do
  if [[ -x $b ]] && ! LC_ALL=C readelf -l "$b" 2>/dev/null | grep -q 'program interpreter'; then
    busybox=$b
    break
  fi
done
[[ -n $busybox ]] || skip "no statically linked busybox (Debian package busybox-static)"

# --- Kernel and modules -----------------------------------------------------
# Prints "VMLINUZ MODULES_DIR" for the newest kernel under ROOT that has vivid.
find_kernel() {
  local root=$1 f ver mods
  for f in $(ls "$root"/boot/vmlinuz-* 2>/dev/null | sort -rV); do
    ver=${f##*/vmlinuz-}
    for mods in "$root/lib/modules/$ver" "$root/usr/lib/modules/$ver"; do
      if [[ -r $f && -r $mods/modules.dep ]] && grep -q '/vivid\.ko' "$mods/modules.dep"; then
        echo "$f $mods"
        return 0
      fi
    done
  done
  return 1
}

# Unpacks Debian's current kernel package into CACHE/kernel-root without
# installing it.
download_kernel() {
  command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null || return 1
  local pkg dl=$cache/download
  pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  [[ -n $pkg ]] || return 1
  rm -rf "$dl" "$cache/kernel-root"
  mkdir -p "$dl"
  echo "downloading $pkg"
  (cd "$dl" && timeout 180 apt-get download -q "$pkg" >/dev/null 2>&1) || return 1
  dpkg-deb -x "$dl"/"$pkg"_*.deb "$cache/kernel-root" || return 1
  rm -rf "$dl"
  local ver=${pkg#linux-image-} mods
  for mods in "$cache/kernel-root/lib/modules/$ver" "$cache/kernel-root/usr/lib/modules/$ver"; do
    [[ -d $mods && ! -r $mods/modules.dep ]] && { depmod -b "$cache/kernel-root" "$ver" || return 1; }
  done
  return 0
}

# Several guests may start at once: one at a time prepares the cache.
exec 9>"$cache/lock"
flock 9
kernel=""
for root in ${VIVID_KERNEL_ROOT:-} / "$cache/kernel-root"; do
  kernel=$(find_kernel "$root") && break
done
if [[ -z $kernel ]]; then
  download_kernel && kernel=$(find_kernel "$cache/kernel-root")
fi
[[ -n $kernel ]] || skip "no Linux kernel with the vivid module (Debian package linux-image-amd64, not installed and not downloadable)"
read -r vmlinuz modules_dir <<<"$kernel"
ver=${vmlinuz##*/vmlinuz-}

# QEMU boots the uncompressed ELF image much faster than the compressed one
# (its PVH entry skips the decompressor). The payload is found by its
# compression magic, as the kernel's extract-vmlinux does.
boot_image=$vmlinuz
vmlinux=$cache/vmlinux-$ver
if [[ ! -s $vmlinux || $vmlinux -ot $vmlinuz ]]; then
  rm -f "$vmlinux"
  for m in 'xz:\xfd7zXZ\x00' 'gzip:\x1f\x8b\x08' 'zstd:\x28\xb5\x2f\xfd'; do
    tool=${m%%:*}
    command -v "$tool" >/dev/null || continue
    for off in $(LC_ALL=C grep -obUaP "${m#*:}" "$vmlinuz" 2>/dev/null | cut -d: -f1 | head -5); do
      tail -c +$((off + 1)) "$vmlinuz" | "$tool" -dc 2>/dev/null >"$vmlinux.tmp"
      if [[ $(head -c 4 "$vmlinux.tmp" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]]; then
        mv "$vmlinux.tmp" "$vmlinux"
        break 2
      fi
    done
  done
  rm -f "$vmlinux.tmp"
fi
[[ -s $vmlinux ]] && boot_image=$vmlinux

# vimc, built out of tree for this kernel where its source and headers can be
# had; its runs report why when it cannot.
vimc_ko=$cache/vimc-$ver.ko
vimc_unavailable=""
if [[ ${VIVID_ARCH:-} == aarch64 ]]; then
  vimc_unavailable="vimc is built for the x86-64 guest only"
elif ! vimc_unavailable=$(bash "$here/build_vimc.sh" "$ver" "$vimc_ko"); then
  [[ -n $vimc_unavailable ]] || vimc_unavailable="vimc could not be built"
else
  vimc_unavailable=""
fi
[[ -z $vimc_unavailable ]] || vimc_ko=""

# The webcam runs: a UVC gadget on a dummy_hcd with isochronous transfers,
# rebuilt out of tree (build_dummy_hcd.sh), seen by the guest's own uvcvideo.
# The feeder behind the gadget is built next to vivid_press.
dummy_ko=$cache/dummy_hcd-$ver.ko
uvc_feeder=$(dirname "$press")/uvc_feeder
uvc_unavailable=""
if [[ ${VIVID_ARCH:-} == aarch64 ]]; then
  uvc_unavailable="the webcam runs are made in the x86-64 guest only"
elif [[ ! -x $uvc_feeder ]]; then
  uvc_unavailable="no uvc_feeder program next to $press"
elif ! grep -qE '/usb_f_uvc\.ko' "$modules_dir/modules.dep" || ! grep -qE '/uvcvideo\.ko' "$modules_dir/modules.dep"; then
  uvc_unavailable="kernel $ver has no usb_f_uvc or uvcvideo module"
elif ! uvc_unavailable=$(bash "$here/build_dummy_hcd.sh" "$ver" "$dummy_ko"); then
  [[ -n $uvc_unavailable ]] || uvc_unavailable="dummy_hcd could not be built"
else
  uvc_unavailable=""
fi
[[ -z $uvc_unavailable ]] || dummy_ko=""

initramfs=$cache/initramfs-$ver.cpio
if [[ ! -s $initramfs || $initramfs -ot $here/guest_init.sh || $initramfs -ot $here/make_initramfs.sh ||
      $initramfs -ot $modules_dir/modules.dep || ( -n $vimc_ko && $initramfs -ot $vimc_ko ) ||
      ( -n $vimc_ko && ! -f $initramfs.vimc ) || ( -z $vimc_ko && -f $initramfs.vimc ) ||
      ( -n $dummy_ko && $initramfs -ot $dummy_ko ) ||
      ( -n $dummy_ko && ! -f $initramfs.uvc ) || ( -z $dummy_ko && -f $initramfs.uvc ) ]]; then
  bash "$here/make_initramfs.sh" "$modules_dir" "$busybox" "$here/guest_init.sh" "$initramfs" "$vimc_ko" \
    "$dummy_ko" || fail "cannot build the initramfs"
  rm -f "$initramfs.vimc" "$initramfs.uvc"
  [[ -z $vimc_ko ]] || touch "$initramfs.vimc"
  [[ -z $dummy_ko ]] || touch "$initramfs.uvc"
fi

flock -u 9

# --- The shared folder ------------------------------------------------------
share=$out/share
mkdir -p "$share/runs"
echo "$run_timeout" >"$share/run_timeout"
[[ -z $vimc_unavailable ]] || echo "$vimc_unavailable" >"$share/vimc_unavailable"
cp "$press" "$share/vivid_press" || fail "cannot copy $press"
if [[ -n $uvc_unavailable ]]; then
  echo "$uvc_unavailable" >"$share/uvc_unavailable"
else
  cp "$uvc_feeder" "$share/uvc_feeder" && cp "$here/uvc_gadget.sh" "$share/uvc_gadget.sh" ||
    fail "cannot copy the webcam's feeder"
fi
for arg in "$@"; do
  name=${arg%%=*}
  program=${arg#*=}
  control=""
  params=""
  if [[ $program == *=* ]]; then
    control=${program#*=}
    program=${program%%=*}
    if [[ $control == *=* ]]; then
      params=${control#*=}
      control=${control%%=*}
    fi
  fi
  mkdir -p "$share/runs/$name"
  cp "$program" "$share/runs/$name/vidprobe" || fail "cannot copy $program"
  [[ -z $control ]] || printf '%s\n' "$control" >"$share/runs/$name/press"
  [[ -z $params ]] || printf '%s\n' "$params" >"$share/runs/$name/vivid.params"
done

# --- Boot -------------------------------------------------------------------
# No KVM unless the host really offers it: a guest hangs under /dev/kvm where
# the host is itself virtual without hardware virtualisation.
accel=(-accel tcg -cpu max)
if [[ ${VIVID_VM_ACCEL:-} != tcg && ${VIVID_ARCH:-} != aarch64 && -w /dev/kvm &&
      ( -d /sys/module/kvm_intel || -d /sys/module/kvm_amd ) ]]; then
  accel=(-accel kvm -cpu host)
fi
echo "kernel $ver ($boot_image), ${accel[1]}, $# runs"
start=$(date +%s)
timeout --kill-after=10 "$vm_timeout" "$qemu" "${machine[@]}" "${accel[@]}" -smp 1 -m 512 \
  -nodefaults -no-user-config -nographic -no-reboot -monitor none \
  -serial "file:$out/console.log" \
  -kernel "$boot_image" -initrd "$initramfs" \
  -append "console=$console panic=-1 quiet loglevel=3" \
  -virtfs "local,path=$share,mount_tag=vidprobe,security_model=none,id=vidprobe" \
  </dev/null >"$out/qemu.log" 2>&1
rc=$?
elapsed=$(($(date +%s) - start))
grep 'vivid-guest:' "$out/console.log" 2>/dev/null | tr -d '\r'
echo "guest ran for $elapsed s"
if [[ $rc -eq 124 || $rc -eq 137 ]]; then
  tail -n 30 "$out/console.log" 2>/dev/null
  fail "the guest did not finish within $vm_timeout s and was killed"
fi
if [[ ! -f $share/done ]]; then
  cat "$out/qemu.log"
  tail -n 50 "$out/console.log" 2>/dev/null
  fail "the guest stopped before it made every run (QEMU status $rc)"
fi
exit 0
