#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 system made with
# debootstrap (minbase, in build/debian12 unless a folder is given) and
# checks that both programs start there. As root; needs the network to
# Debian's mirror. Not part of the test command: it takes a while.
#
#   scripts/check-debian-install.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-build/debian12}")
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap
cmake --build build --target merovix merovix-share -j"$(nproc)"
rm -rf build/package
cpack --config build/CPackConfig.cmake -G DEB -B build/package >/dev/null
[ -x "$root/usr/bin/apt-get" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
cp build/package/merovix_*.deb "$root/tmp/"
chroot "$root" /bin/bash -c 'apt-get update -q >/dev/null &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall /tmp/merovix_*.deb >/dev/null'
chroot "$root" merovix --version
chroot "$root" merovix-share --help >/dev/null
echo "=== installed in $root: merovix and merovix-share start; run them there under a display to use them"
