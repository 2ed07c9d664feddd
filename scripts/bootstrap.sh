#!/bin/sh
# Installs every Debian package the build, the tests and the fixtures need.
# Safe to run twice: apt-get skips what is already installed.
set -eu
PACKAGES="cmake ninja-build g++ pkg-config ccache
libcli11-dev nlohmann-json3-dev
qt6-base-dev libcurl4-openssl-dev libarchive-dev libsodium-dev
libgtest-dev libgmock-dev libbenchmark-dev
fdisk gdisk parted dosfstools mtools exfatprogs exfat-fuse ntfs-3g jq
e2fsprogs xfsprogs jfsutils reiserfsprogs attr zstd util-linux fuse3 xxd
xvfb xauth fonts-noto-cjk imagemagick x11-utils xdotool poppler-utils"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
