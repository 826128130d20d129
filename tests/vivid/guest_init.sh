#!/bin/busybox sh
# The guest's /init: loads the shared-folder and vivid modules, then runs
# every program under /mnt/runs/<name>/ in turn, each with a freshly loaded
# vivid (or vimc, for a run whose vivid.params says "vimc"), in its own folder (where it writes its frame files), keeping its
# standard output in stdout.txt and its exit status in status. A run whose
# folder holds a file "press" first has the control named there pressed (or
# set, "CONTROL:VALUE"; "@N:CONTROL" presses it N seconds into the run). Powers off at
# the end; the host reads /mnt/done to know that every run was made. A run's
# vivid.params replaces the module parameters of its vivid.
/bin/busybox mkdir -p /proc /sys /dev /mnt /tmp
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo 1 >/proc/sys/kernel/printk

# Each line carries the guest's uptime, so the host's log shows what each run costs.
say() { echo "vivid-guest: [$(cut -d' ' -f1 /proc/uptime)] $*"; }

load_group() {
  for m in $(cat /modules/$1.order); do
    case $m in
      vivid.ko) ;;
      *) insmod /modules/$m || say "insmod $m failed" ;;
    esac
  done
}

load_group share
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=1048576,cache=none vidprobe /mnt; then
  say "cannot mount the shared folder"
  poweroff -f
fi
load_group vivid

run_timeout=$(cat /mnt/run_timeout 2>/dev/null || echo 120)
for dir in /mnt/runs/*/; do
  name=$(basename "$dir")
  params="n_devs=1 node_types=0x1"
  [ -f "$dir/vivid.params" ] && params=$(cat "$dir/vivid.params")
  driver=vivid
  if [ "$params" = uvc ]; then
    # A webcam run: the UVC gadget bound to the dummy controller, the feeder
    # behind it, and uvcvideo's node on the host side (/dev/video1, after
    # the gadget's own /dev/video0). Unbound again after the run.
    driver=""
    if [ ! -f /modules/uvc.order ] || [ ! -x /mnt/uvc_feeder ]; then
      echo "uvc unavailable" >"$dir/status"
      continue
    fi
    if [ ! -d /sys/module/dummy_hcd ]; then
      for m in $(cat /modules/uvc.order); do
        insmod /modules/$m 2>/dev/null
      done
    fi
    if [ ! -d /sys/module/dummy_hcd ] || [ ! -d /sys/module/uvcvideo ] || [ ! -d /sys/module/usb_f_uvc ]; then
      say "$name: insmod of the webcam's modules failed"
      echo "uvc not loaded" >"$dir/status"
      continue
    fi
    if ! sh /mnt/uvc_gadget.sh >"$dir/gadget.txt" 2>&1; then
      say "$name: the gadget could not be set up: $(cat "$dir/gadget.txt")"
      echo "uvc gadget failed" >"$dir/status"
      continue
    fi
    n=0
    while [ ! -c /dev/video0 ] && [ $n -lt 50 ]; do
      sleep 0.1
      n=$((n + 1))
    done
    /mnt/uvc_feeder /dev/video0 2>"$dir/feeder.txt" &
    feeder=$!
    n=0
    while [ ! -c /dev/video1 ] && [ $n -lt 100 ]; do
      sleep 0.1
      n=$((n + 1))
    done
    say "$name: webcam $(cat /sys/class/video4linux/video1/name 2>/dev/null)"
  elif [ "$params" = vimc ]; then
    # A vimc run: its modules instead of vivid (those vivid shares are
    # loaded already).
    driver=vimc
    if [ ! -f /modules/vimc.order ]; then
      echo "vimc unavailable" >"$dir/status"
      continue
    fi
    for m in $(cat /modules/vimc.order); do
      insmod /modules/$m 2>/dev/null
    done
    if [ ! -d /sys/module/vimc ]; then
      say "$name: insmod vimc failed"
      echo "vimc not loaded" >"$dir/status"
      continue
    fi
  elif ! insmod /modules/vivid.ko $params; then
    say "$name: insmod vivid failed"
    echo "vivid not loaded" >"$dir/status"
    continue
  fi
  n=0
  while [ ! -c /dev/video0 ] && [ $n -lt 50 ]; do
    sleep 0.1
    n=$((n + 1))
  done
  # "@N:CONTROL" presses the control N seconds into the run instead of before it.
  press=""
  delay=""
  [ -f "$dir/press" ] && press=$(cat "$dir/press")
  case $press in
    @*)
      delay=${press%%:*}
      delay=${delay#@}
      press=${press#*:}
      ;;
  esac
  if [ -n "$press" ] && [ -z "$delay" ]; then
    /mnt/vivid_press "$press" >"$dir/press.txt" 2>&1
    say "$name: $(cat "$dir/press.txt")"
  fi
  say "$name: start"
  (cd "$dir" && timeout "$run_timeout" ./vidprobe >stdout.txt 2>stderr.txt; echo $? >status) &
  run=$!
  if [ -n "$delay" ]; then
    sleep "$delay"
    /mnt/vivid_press "$press" >"$dir/press.txt" 2>&1
    say "$name: $(cat "$dir/press.txt")"
  fi
  wait $run
  say "$name: status $(cat "$dir/status")"
  if [ -z "$driver" ]; then
    kill $feeder
    wait $feeder
    echo "" >/sys/kernel/config/usb_gadget/cam/UDC || say "$name: the gadget could not be unbound"
    n=0
    while [ -c /dev/video0 ] && [ $n -lt 50 ]; do
      sleep 0.1
      n=$((n + 1))
    done
  else
    rmmod $driver || say "$name: rmmod $driver failed"
  fi
done

dmesg >/mnt/dmesg.txt
echo done >/mnt/done
sync
poweroff -f
