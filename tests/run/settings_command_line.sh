#!/usr/bin/env bash
# settings_command_line.sh SOURCE_DIR SETTINGS_DEF
# Configures the project (without the tests, so that nothing is compiled) in
# fresh folders: a misspelled -DVIDPROBE_<name> stops the configure step and
# names the nearest setting (or option); the target `settings` lists every
# setting of RunSettings.def in its order, with this build's value, the
# file's default where it differs, and the meaning.
set -u
source_dir=$1
def=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# misspelled name | the name the message must offer
cases=(
  "VIDPROBE_widht|VIDPROBE_width"
  "VIDPROBE_szdevice|VIDPROBE_szDevice"
  "VIDPROBE_maxcont|VIDPROBE_maxcount"
  "VIDPROBE_WEROR|VIDPROBE_WERROR"
)
for c in "${cases[@]}"; do
  wrong=${c%%|*}
  nearest=${c#*|}
  rm -rf "$work/b"
  if cmake -S "$source_dir" -B "$work/b" -DBUILD_TESTING=OFF "-D$wrong=1" >"$work/log" 2>&1; then
    fail "-D$wrong=1: the configure step went on"
  elif ! grep -q "$wrong is no setting of vidprobe: did you mean $nearest?" "$work/log"; then
    fail "-D$wrong=1: the message does not offer $nearest:"
    cat "$work/log"
  fi
done

# The listing, with two settings changed.
rm -rf "$work/b"
cmake -S "$source_dir" -B "$work/b" -DBUILD_TESTING=OFF -DVIDPROBE_width=640 -DVIDPROBE_szFourCC=Y10 \
  >"$work/log" 2>&1 || { fail "configure failed"; cat "$work/log"; exit 1; }
cmake --build "$work/b" --target settings >"$work/listing" 2>&1 || { fail "the target settings failed"; cat "$work/listing"; }
want_names=$(sed -n -E 's/^VIDPROBE_SETTING_[A-Z0-9]+\(([A-Za-z_0-9]+),.*/\1/p' "$def")
got_names=$(sed -n -E 's/^([A-Za-z_0-9]+) = .*/\1/p' "$work/listing")
[[ "$got_names" == "$want_names" ]] || fail "the listing's names are not RunSettings.def's, in its order:
$(diff <(echo "$want_names") <(echo "$got_names"))"
grep -qx 'width = 640   (default 320)' "$work/listing" || fail "no line 'width = 640   (default 320)'"
grep -qx 'szFourCC = "Y10 "   (default "YUYV")' "$work/listing" || fail "no line 'szFourCC = \"Y10 \"   (default \"YUYV\")'"
grep -qx 'height = 240' "$work/listing" || fail "no line 'height = 240'"
grep -qx '    Image width in pixels.' "$work/listing" || fail "no meaning under width"
((failed == 0)) || { echo "--- listing"; cat "$work/listing"; }
exit $failed
