#!/usr/bin/env bash
# make_initramfs.sh MODULES_DIR BUSYBOX INIT OUT [VIMC_KO [DUMMY_HCD_KO]]
# Writes an uncompressed initramfs (newc cpio) holding a statically linked
# busybox, the guest's init script, and the kernel modules the guest needs
# for a 9p shared folder and for vivid, with their dependency chains read
# from MODULES_DIR/modules.dep. The load order goes to /modules/*.order, one
# module file per line, dependencies first. VIMC_KO, a vimc module built out
# of tree, joins as the group vimc after the modules it depends on;
# DUMMY_HCD_KO, dummy_hcd rebuilt with isochronous transfers, as the group uvc
# after the UVC gadget function, uvcvideo and what they depend on.
set -euo pipefail
modules_dir=$1
busybox=$2
init=$3
out=$4
vimc_ko=${5:-}
dummy_ko=${6:-}

dep_file=$modules_dir/modules.dep
[[ -r $dep_file ]] || { echo "no $dep_file" >&2; exit 1; }

# Prints the module files ROOT needs, in load order, ROOT last. modules.dep
# lists each module's whole dependency closure ordered so that loading it
# back to front works (as modprobe does); a module built into the kernel has
# no line and needs nothing.
chain_of() {
  local root=$1
  awk -v root="$root" '
    {
      name = $1; sub(/:$/, "", name)
      base = name; sub(/.*\//, "", base); sub(/\.ko(\.[a-z]+)?$/, "", base)
      gsub(/-/, "_", base)
      if (base != root) next
      for (i = NF; i >= 2; i--) print $i
      print name
      found = 1
      exit
    }
    END { if (!found) exit 3 }' "$dep_file"
}

# Writes the load order for a group of root modules, each file once.
write_order() {
  local order_file=$1
  shift
  local -A seen=()
  local root m rc
  : >"$order_file"
  for root in "$@"; do
    rc=0
    chain=$(chain_of "$root") || rc=$?
    if [[ $rc -eq 3 ]]; then
      if grep -qE "/${root//_/[-_]}\.ko\$" "$modules_dir/modules.builtin" 2>/dev/null; then
        continue
      fi
      echo "module $root is neither in modules.dep nor built in" >&2
      return 1
    fi
    [[ $rc -eq 0 ]] || return $rc
    for m in $chain; do
      [[ -n ${seen[$m]:-} ]] && continue
      seen[$m]=1
      echo "$m" >>"$order_file"
    done
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/modules" "$work/proc" "$work/sys" "$work/dev" "$work/mnt" "$work/tmp"
cp "$busybox" "$work/bin/busybox"
cp "$init" "$work/init"
chmod 755 "$work/init" "$work/bin/busybox"

write_order "$work/share.list" virtio_pci 9pnet_virtio 9p
write_order "$work/vivid.list" vivid
groups="share vivid"
if [[ -n $vimc_ko ]]; then
  deps=$(modinfo -F depends "$vimc_ko" | tr ',' ' ')
  # shellcheck disable=SC2086  # one module name a word
  write_order "$work/vimc.list" ${deps//-/_}
  groups="$groups vimc"
fi
if [[ -n $dummy_ko ]]; then
  deps=$(modinfo -F depends "$dummy_ko" | tr ',' ' ')
  # shellcheck disable=SC2086  # one module name a word
  write_order "$work/uvc.list" ${deps//-/_} configfs libcomposite usb_f_uvc uvcvideo
  groups="$groups uvc"
fi

# Modules go in flat under their own file names, uncompressed.
for group in $groups; do
  : >"$work/modules/$group.order"
  while read -r m; do
    src=$modules_dir/$m
    base=$(basename "$m")
    case $base in
      *.ko) cp "$src" "$work/modules/$base" ;;
      *.ko.xz) xz -dc "$src" >"$work/modules/${base%.xz}"; base=${base%.xz} ;;
      *.ko.zst) zstd -qdc "$src" >"$work/modules/${base%.zst}"; base=${base%.zst} ;;
      *.ko.gz) gzip -dc "$src" >"$work/modules/${base%.gz}"; base=${base%.gz} ;;
      *) echo "unknown module file $m" >&2; exit 1 ;;
    esac
    echo "$base" >>"$work/modules/$group.order"
  done <"$work/$group.list"
  rm "$work/$group.list"
done
if [[ -n $vimc_ko ]]; then
  cp "$vimc_ko" "$work/modules/vimc.ko"
  echo vimc.ko >>"$work/modules/vimc.order"
fi
if [[ -n $dummy_ko ]]; then
  cp "$dummy_ko" "$work/modules/dummy_hcd.ko"
  echo dummy_hcd.ko >>"$work/modules/uvc.order"
fi

tmp_out=$out.tmp
# The guest's busybox writes the archive, or the host's where the guest's is
# of another architecture (an arm64 guest).
packer=$busybox
"$packer" true 2>/dev/null || packer=$(command -v busybox) || { echo "no busybox to write the archive" >&2; exit 1; }
(cd "$work" && find . -mindepth 1 | LC_ALL=C sort | "$packer" cpio -o -H newc 2>/dev/null) >"$tmp_out"
mv "$tmp_out" "$out"
