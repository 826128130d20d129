#!/usr/bin/env bash
# Prints the pixel formats of src/convert/PixelFormats.def as a Markdown table
# (code, family, what the frame file shows): the table in README.md is this
# output.
set -euo pipefail
def="$(cd "$(dirname "$0")/.." && pwd)/src/convert/PixelFormats.def"
echo "| Code | Family | Buffers | The frame file shows |"
echo "|---|---|---|---|"
sed -n -E 's/^VIDPROBE_(CONVERTED|OTHER)_FORMAT\([^,]+, "([^"]*)", kFamily([A-Za-z]+), kShows([A-Za-z]+), k([A-Za-z]+)(, [a-z0-9_]+, [A-Za-z0-9]+, [0-9]+, [A-Za-z0-9]+, k([A-Za-z]+))?\)$/\2|\3|\4|\5|\7/p' "$def" |
  while IFS='|' read -r name family shows route buffers; do
    case $family in
      Rgb) family="RGB" ;;
      Grey) family="grey" ;;
      YuvPacked) family="packed YUV" ;;
      YuvPlanar) family="planar YUV" ;;
      YuvSemiPlanar) family="semi-planar YUV" ;;
      Bayer) family="Bayer" ;;
      Hsv) family="HSV" ;;
      Vendor) family="vendor" ;;
      Compressed) family="compressed" ;;
    esac
    case $shows in
      Colour) shows="colour" ;;
      Grey) shows="grey" ;;
      RawCopy) shows="raw copy" ;;
    esac
    [[ $route == Sonix ]] && shows="its Bayer mosaic, decompressed (grey-tinted, top third)"
    case ${buffers:-OneBuffer} in
      OneBuffer) buffers="one" ;;
      BufferPerPlane) buffers="one per plane" ;;
    esac
    echo "| $name | $family | $buffers | $shows |"
  done
