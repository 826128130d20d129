#!/usr/bin/env bash
# package_test.sh CPACK BUILD_DIR SCRATCH_DIR VERSION SETTING_DEFAULTS LICENSE
# (SETTING_DEFAULTS: the build's list of "name|default" lines of the settings.)
# Builds the Debian package of BUILD_DIR, checks its control fields and file
# list, unpacks it into a scratch root and checks what was installed there:
# the copyright file carries the project's license, the manual page renders
# without warnings and lists every setting, and the installed launcher runs
# the installed vidprobe (or the program it is given) against the virtual
# camera.
set -uo pipefail
cpack=$1 build=$2 scratch=$3 version=$4 setting_defaults=$5 license=$6

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() {  # WHAT GOT WANT
  [[ "$2" == "$3" ]] || fail "$1: got '$2', want '$3'"
}

rm -rf "$scratch"
mkdir -p "$scratch"

# --- Build the package --------------------------------------------------------
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb=$scratch/out/vidprobe_${version}_${arch}.deb
if [[ ! -f "$deb" ]]; then
  ls -l "$scratch/out"
  echo "FAIL: no $(basename "$deb") was built"
  exit 1
fi

# --- Control fields -------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
expect_eq Package "$(field Package)" vidprobe
expect_eq Version "$(field Version)" "$version"
expect_eq Architecture "$(field Architecture)" "$arch"
expect_eq Section "$(field Section)" video
expect_eq Homepage "$(field Homepage)" ""
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'Name <address>': $(field Maintainer)"
[[ -n "$(field Description | head -n 1)" ]] || fail "no short description"
[[ $(field Description | wc -l) -gt 2 ]] || fail "no long description"
# Only the C and C++ runtime and the JPEG library, each as dpkg-shlibdeps writes it.
depends=$(field Depends)
[[ "$depends" == *libc6* ]] || fail "Depends lacks libc6: '$depends'"
[[ "$depends" == *libjpeg62-turbo* ]] || fail "Depends lacks libjpeg62-turbo (the JPEG decoder): '$depends'"
IFS=',' read -ra deps <<<"$depends"
for dep in "${deps[@]}"; do
  dep=${dep# }
  [[ "$dep" =~ ^(libc6|libstdc\+\+6|libgcc-s1|libjpeg62-turbo)(\ \(\>=\ [^\)]+\))?$ ]] || fail "unexpected dependency '$dep'"
done
# No maintainer scripts: the preload library needs no ldconfig run.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sort | tr '\n' ' ')
expect_eq "control archive" "$control_files" "./control ./md5sums "

# --- Installed files ------------------------------------------------------------
root=$scratch/root
dpkg -x "$deb" "$root"
got_files=$(cd "$root" && find . ! -type d -printf '%P %m\n' | sort)
want_files=$(sort <<EOF
usr/bin/vidprobe 755
usr/bin/vidprobe-virtual 755
usr/lib/$multiarch/vidprobe/libvcam.so 644
usr/share/doc/vidprobe/copyright 644
usr/share/man/man1/vidprobe.1.gz 644
usr/share/man/man1/vidprobe-virtual.1.gz 644
EOF
)
if [[ "$got_files" != "$want_files" ]]; then
  fail "installed files and modes differ from the expected list:"
  diff <(echo "$want_files") <(echo "$got_files")
fi
[[ $(find "$root" -type d ! -perm 755 | wc -l) -eq 0 ]] || fail "a folder is not mode 755"

# --- Copyright file ---------------------------------------------------------------
# The machine-readable form: the license's short name, then its text as in
# LICENSE from the permission notice on, indented, empty lines as a lone dot.
copyright=$root/usr/share/doc/vidprobe/copyright
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no 'Files: *' paragraph"
expect_eq "copyright holder" "$(sed -n 's/^Copyright: //p' "$copyright")" \
  "$(sed -n 's/^Copyright (c) //p' "$license")"
expect_eq "license name" "$(sed -n 's/^License: //p' "$copyright")" MIT
license_text=$(sed -n '/^License: /,$p' "$copyright" | tail -n +2 | sed -e 's/^ \.$//' -e 's/^ //')
expect_eq "license text" "$license_text" "$(sed -n '/^Permission /,$p' "$license")"

# --- Manual page ------------------------------------------------------------------
page=$root/usr/share/man/man1/vidprobe.1.gz
gzip -t "$page" || fail "the manual page is not gzip data"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "man --warnings: $warnings"
warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
[[ -z "$warnings" ]] || fail "groff -ww: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION SETTINGS FILES OUTPUT "EXIT STATUS" PERMISSIONS ENVIRONMENT "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || fail "the manual page has no $section section"
done
# Every setting of the settings file has its entry, with its default (or
# this build's value beside it).
while IFS='|' read -r name default; do
  entry=$(grep -m 1 "^       $name (" <<<"$rendered")
  [[ "$entry" == *"; default $default)" || "$entry" == *" $default in RunSettings.def)" ]] ||
    fail "the manual page has no entry for $name with default $default (found '$entry')"
done <"$setting_defaults"

# The launcher's page: clean for man and groff, with its sections, naming the
# installed library.
page=$root/usr/share/man/man1/vidprobe-virtual.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "vidprobe-virtual(1), man --warnings: $warnings"
warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
[[ -z "$warnings" ]] || fail "vidprobe-virtual(1), groff -ww: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS PROFILES ENVIRONMENT FILES "EXIT STATUS" "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || fail "vidprobe-virtual(1) has no $section section"
done
grep -qF "/usr/lib/$multiarch/vidprobe/libvcam.so" <<<"$rendered" ||
  fail "vidprobe-virtual(1) does not name the installed library"

# --- The installed launcher and program ---------------------------------------------
launcher=$root/usr/bin/vidprobe-virtual
run_dir=$scratch/run
mkdir -p "$run_dir"
# VCAM_FAST spares the real pauses and frame pacing; the rest is as a user runs it.
(cd "$run_dir" && VCAM_FAST=1 "$launcher" >stdout.txt 2>stderr.txt)
status=$?
expect_eq "launcher exit status" "$status" 0
grep -q '^Video device name : ' "$run_dir/stdout.txt" || fail "the run printed no capability report"
[[ ! -s "$run_dir/stderr.txt" ]] || fail "the run wrote to standard error: $(head -n 3 "$run_dir/stderr.txt")"
frames=$(find "$run_dir" -maxdepth 1 -name '*.ppm' | wc -l)
[[ $frames -gt 0 ]] || fail "the run wrote no frame file"
# Named by the frame counter from 0 on, with no gap.
for ((i = 0; i < frames; i++)); do
  name=$(printf '%08d.ppm' "$i")
  [[ -f "$run_dir/$name" ]] || { fail "$frames frame files, but no $name"; break; }
done
if [[ -f "$run_dir/00000000.ppm" ]]; then
  read -r magic <"$run_dir/00000000.ppm"
  expect_eq "frame file magic" "$magic" P6
  header=$(head -c 32 "$run_dir/00000000.ppm" | tr '\n' ' ')
  if [[ "$header" =~ ^P6\ ([0-9]+)\ ([0-9]+)\ 255\  ]]; then
    w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]}
    want_size=$((${#w} + ${#h} + 9 + w * h * 3))
    expect_eq "size of 00000000.ppm (${w}x${h})" "$(stat -c %s "$run_dir/00000000.ppm")" "$want_size"
  else
    fail "00000000.ppm has no PPM header: '$header'"
  fi
fi
# The launcher's own refusals: each leaves vidprobe unstarted.
refusal() {  # WHAT WANT_STATUS WANT_MESSAGE_PART LAUNCHER ARGS...
  local what=$1 want_status=$2 want_message=$3
  shift 3
  local out err got_status
  out=$(cd "$run_dir" && "$@" 2>"$scratch/err.txt")
  got_status=$?
  err=$(cat "$scratch/err.txt")
  expect_eq "$what: exit status" "$got_status" "$want_status"
  expect_eq "$what: standard output" "$out" ""
  [[ "$err" == *"$want_message"* ]] || fail "$what: message '$err' lacks '$want_message'"
}
refusal "unknown profile" 2 "unknown profile 'nosuch'" "$launcher" nosuch
refusal "two profiles" 2 "usage: vidprobe-virtual" "$launcher" webcam tv
refusal "unknown option" 2 "unknown option '-x'" "$launcher" -x
refusal "--program without a value" 2 "--program needs a program" "$launcher" --program
refusal "empty --program=" 2 "--program needs a program" "$launcher" --program=
refusal "missing program" 1 "$scratch/nosuch is missing or not an executable program" \
  "$launcher" --program "$scratch/nosuch" tv
# LD_PRELOAD cannot carry a path with a space in it.
cp -a "$root" "$scratch/with space"
refusal "space in the path" 1 "holds a space or a colon" "$scratch/with space/usr/bin/vidprobe-virtual"
# --program runs another program (a file, or a build folder's src/vidprobe)
# with the launcher's own virtual camera: a stand-in shows what it was given.
mkdir -p "$scratch/other build/src"
# shellcheck disable=SC2016  # expanded by the stand-in, not here
printf '#!/bin/sh\necho "$VCAM_PROFILE $LD_PRELOAD"\n' >"$scratch/other build/src/vidprobe"
chmod +x "$scratch/other build/src/vidprobe"
library=$root/usr/lib/$multiarch/vidprobe/libvcam.so
for given in "$scratch/other build/src/vidprobe" "$scratch/other build" "$scratch/other build/"; do
  expect_eq "--program '$given' tv" "$(env -u LD_PRELOAD "$launcher" --program "$given" tv)" "tv $library"
  expect_eq "--program='$given'" "$(env -u LD_PRELOAD VCAM_PROFILE=output "$launcher" "--program=$given")" \
    "output $library"
done
help=$("$launcher" --help)
[[ "$help" == usage:* ]] || fail "--help printed '$help'"

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed; the work is in $scratch"
  exit 1
fi
echo "package test passed: $(basename "$deb"), $frames frame files"
rm -rf "$scratch"
