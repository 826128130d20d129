#!/bin/busybox sh
# uvc_gadget.sh: sets up a UVC webcam gadget through configfs and binds it to
# the dummy controller, so that the guest's own uvcvideo finds it on the
# dummy host side. Formats, in this order (uvc_feeder.cpp relies on it):
# 1 YUYV and 2 MJPEG, each one 320x240 frame at 30 and 15 frames/s, sent
# over a high-speed isochronous endpoint of 1024-byte packets.
set -e
cfg=/sys/kernel/config
grep -q " $cfg configfs" /proc/mounts || mount -t configfs none $cfg
g=$cfg/usb_gadget/cam
# Made once: a later run binds it again.
if [ -e $g/configs/c.1/uvc.0 ]; then
  ls /sys/class/udc | head -1 >$g/UDC
  exit 0
fi
mkdir -p $g
echo 0x1d6b >$g/idVendor
echo 0x0102 >$g/idProduct
mkdir -p $g/strings/0x409
echo vidprobe >$g/strings/0x409/manufacturer
echo "vidprobe test webcam" >$g/strings/0x409/product
mkdir -p $g/configs/c.1/strings/0x409
echo cam >$g/configs/c.1/strings/0x409/configuration
f=$g/functions/uvc.0
mkdir -p $f
echo 1024 >$f/streaming_maxpacket

frame() {  # frame DIR
  mkdir -p "$1"
  echo 320 >"$1/wWidth"
  echo 240 >"$1/wHeight"
  echo 153600 >"$1/dwMaxVideoFrameBufferSize"
  echo 18432000 >"$1/dwMinBitRate"
  echo 36864000 >"$1/dwMaxBitRate"
  echo 333333 >"$1/dwDefaultFrameInterval"
  printf '333333\n666666\n' >"$1/dwFrameInterval"
}
frame $f/streaming/uncompressed/u/240p
frame $f/streaming/mjpeg/m/240p
mkdir -p $f/streaming/header/h
ln -s $f/streaming/uncompressed/u $f/streaming/header/h/u
ln -s $f/streaming/mjpeg/m $f/streaming/header/h/m
for s in fs hs ss; do ln -s $f/streaming/header/h $f/streaming/class/$s/h; done
mkdir -p $f/control/header/h
for s in fs ss; do ln -s $f/control/header/h $f/control/class/$s/h; done
ln -s $f $g/configs/c.1/uvc.0
ls /sys/class/udc | head -1 >$g/UDC
