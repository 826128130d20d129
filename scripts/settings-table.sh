#!/usr/bin/env bash
# Prints the settings of src/base/RunSettings.def as a Markdown table
# (name, type, default, meaning): the table in README.md is this output.
set -euo pipefail
def="$(cd "$(dirname "$0")/.." && pwd)/src/base/RunSettings.def"
echo "| Setting (CMake variable \`VIDPROBE_<name>\`) | Type | Default | Meaning |"
echo "|---|---|---|---|"
sed -n -E \
  -e 's/^VIDPROBE_SETTING_TEXT\(([A-Za-z_0-9]+), ([0-9]+), "([^"]*)", "([^"]*)"\)$/| `\1` | text (at most \2 bytes with the terminator) | "\3" | \4 |/p' \
  -e 's/^VIDPROBE_SETTING_FOURCC\(([A-Za-z_0-9]+), "([^"]*)", "([^"]*)"\)$/| `\1` | four characters | "\2" | \3 |/p' \
  -e 's/^VIDPROBE_SETTING_INT\(([A-Za-z_0-9]+), ([^,]+), "([^"]*)"\)$/| `\1` | int | \2 | \3 |/p' \
  -e 's/^VIDPROBE_SETTING_UINT\(([A-Za-z_0-9]+), ([^,]+), "([^"]*)"\)$/| `\1` | unsigned | \2 | \3 |/p' \
  -e 's/^VIDPROBE_SETTING_U64\(([A-Za-z_0-9]+), ([^,]+), "([^"]*)"\)$/| `\1` | 64-bit unsigned | \2 | \3 |/p' \
  "$def"
