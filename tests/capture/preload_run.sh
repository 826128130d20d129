#!/usr/bin/env bash
# preload_run.sh LIBVCAM STATUS LINE FILES WIDTH HEIGHT COMMAND...
# Runs COMMAND (an unmodified vidprobe) in a fresh temporary folder with the
# virtual camera preloaded (VCAM_* settings come from the environment), and
# passes when it exits with STATUS, prints LINE as one whole line (unless LINE
# is empty), and leaves exactly the frame files FILES: "N" for frames 0 to N-1,
# "N!a,b" for the same without frames a and b. Each must be the P6 header for
# WIDTH x HEIGHT followed by WIDTH x HEIGHT x 3 bytes.
set -u
lib=$1 want_status=$2 want_line=$3 want_files=$4 width=$5 height=$6
shift 6
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; echo "--- output tail:"; tail -5 "$dir/stdout"; exit 1; }

(cd "$dir" && LD_PRELOAD="$lib" "$@" > "$dir/stdout")
status=$?
[[ $status == "$want_status" ]] || fail "exit status $status, expected $want_status"
if [[ -n $want_line ]]; then
  grep -qFx -- "$want_line" "$dir/stdout" || fail "no line '$want_line'"
fi

count=${want_files%%!*}
missing=","
[[ $want_files == *!* ]] && missing=",${want_files#*!},"
numbers=()
for ((i = 0; i < count; i++)); do
  [[ $missing == *",$i,"* ]] || numbers+=("$i")
done
expected=""
for n in "${numbers[@]}"; do expected+=$(printf '%08d.ppm ' "$n"); done
actual=$(cd "$dir" && ls -1 -- *.ppm 2>/dev/null | tr '\n' ' ')
[[ $actual == "$expected" ]] || fail "frame files '$actual', expected '$expected'"

header=$(printf 'P6\n%d %d 255\n' "$width" "$height")
size=$((${#header} + 1 + width * height * 3))
for f in $expected; do
  [[ $(stat -c %s "$dir/$f") == "$size" ]] || fail "$f is $(stat -c %s "$dir/$f") bytes, expected $size"
  [[ $(head -c $((${#header} + 1)) "$dir/$f") == "$header" ]] || fail "$f has another header"
done
echo "passed: status $status, ${#numbers[@]} frame files"
