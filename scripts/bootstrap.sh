#!/bin/sh
# Installs every Debian package the build, the tests and the fixtures need.
# Safe to run twice, also at the same time: each apt-get waits for the
# package manager's locks instead of failing. Does nothing, quickly, when
# everything is installed.
set -eu
PACKAGES="cmake ninja-build g++ pkg-config ccache
libcli11-dev nlohmann-json3-dev
qt6-base-dev libcurl4-openssl-dev libarchive-dev libsodium-dev
libgtest-dev libgmock-dev libbenchmark-dev
fdisk gdisk parted dosfstools mtools exfatprogs exfat-fuse ntfs-3g jq sleuthkit
e2fsprogs xfsprogs jfsutils reiserfsprogs attr zstd util-linux fuse3 xxd
xvfb xauth fonts-noto-cjk imagemagick x11-utils xdotool poppler-utils
python3 dmsetup python3-fusepy gddrescue
strace
zip sqlite3 sox flac vorbis-tools p7zip-full ghostscript
libewf-dev libvmdk-dev libvhdi-dev libqcow-dev libdeflate-dev libzstd-dev ewf-tools qemu-utils
clang libclang-rt-14-dev
dpkg-dev
qt6-translations-l10n
g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing_packages() {
  missing=""
  for p in $PACKAGES; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
}
missing_packages
[ -n "$missing" ] || exit 0

# Another apt-get or dpkg (a second set-up, an automatic upgrade) may hold
# the locks: wait up to 10 minutes for dpkg's.
APT="$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600"

# apt-get update does not wait for the lock of the package lists: it is
# tried again every 5 seconds, for up to 10 minutes, while that lock is the
# reason it failed.
apt_update() {
  waited=0
  while :; do
    if out=$($APT update 2>&1); then
      printf '%s\n' "$out"
      return 0
    fi
    printf '%s\n' "$out" >&2
    case $out in
      *"Could not get lock"*) ;;
      *) return 1 ;;
    esac
    [ "$waited" -lt 600 ] || return 1
    sleep 5
    waited=$((waited + 5))
  done
}

apt_install() {
  missing_packages  # a set-up running beside this one may have installed some
  [ -z "$missing" ] || $APT install -y --no-install-recommends $missing
}

# A fresh machine has no package lists yet.
if ! ls /var/lib/apt/lists/ 2>/dev/null | grep -q '_Packages'; then apt_update; fi
# A package the lists do not know (old lists): read them again and retry once.
if ! apt_install; then
  apt_update
  apt_install
fi
