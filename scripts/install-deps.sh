#!/usr/bin/env bash
# Installs the missing Debian packages of one of two lists:
#   scripts/install-deps.sh run    what the run command needs: a compiler,
#                                  CMake and the libraries the program links
#                                  (scripts/packages-run.txt)
#   scripts/install-deps.sh [test] that and everything the tests and their
#                                  tools need (scripts/packages.txt too)
# Needs root (or sudo) only when something is missing. When another package
# manager holds the dpkg lock (an unattended upgrade, say), it says so and
# waits for it, up to 15 minutes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
which=${1:-test}
case $which in
  run) lists=("$here/packages-run.txt") ;;
  test) lists=("$here/packages-run.txt" "$here/packages.txt") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
missing=()
for list in "${lists[@]}"; do
  while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    [[ " ${missing[*]} " == *" $pkg "* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done <"$list"
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Run this as root, or install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi

lock_wait=900
# Whether a process holds a POSIX lock on FILE (dpkg and apt lock with fcntl,
# which /proc/locks lists by inode).
lock_held() {
  local inode
  inode=$(stat -c %i "$1" 2>/dev/null) || return 1
  grep -q ":$inode " /proc/locks 2>/dev/null
}
said=0
say_waiting() {
  ((said == 0)) || return 0
  echo "Another package manager is running (it holds $1):"
  echo "waiting for it to finish, up to $((lock_wait / 60)) minutes"
  said=1
}
for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock; do
  lock_held "$lock" && say_waiting "$lock"
done
# apt-get update does not wait for the lists lock by itself.
start=$SECONDS
while lock_held /var/lib/apt/lists/lock && ((SECONDS - start < lock_wait)); do
  say_waiting /var/lib/apt/lists/lock
  sleep 2
done

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# DPkg::Lock::Timeout: apt-get waits for the dpkg lock instead of failing.
apt=($sudo apt-get -o "DPkg::Lock::Timeout=$lock_wait")
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
