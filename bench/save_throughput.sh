#!/bin/sh
# Saving throughput: saves a 1 GiB file from a FAT32, an exFAT and an NTFS
# volume with `tessaly save` and compares the time with `dd bs=2M` copying the
# same byte range of the image into a file on the same target file system.
# Both runs read from the page cache (the image is read once before timing).
#
#   sh bench/save_throughput.sh PATH-TO-tessaly [WORK-DIR] [FS ...]
#
# FS is any of fat32 exfat ntfs (default: all three). exFAT and NTFS volumes
# are filled through exfat-fuse and ntfs-3g, which needs root. Prints one line
# per file system: seconds for save and dd, MB/s, and the ratio dd / save.
set -eu

TESSALY=$(realpath "$1")
WORK=${2:-/tmp}
shift $(( $# >= 2 ? 2 : 1 ))
SYSTEMS=${*:-fat32 exfat ntfs}
SIZE_MIB=1024
IMAGE_MIB=1200

DIR=$(mktemp -d "$WORK/tessaly-save-bench.XXXXXX")
MNT=$DIR/mnt
LOOP=
FUSE_PID=
cleanup() {
  if mountpoint -q "$MNT" 2>/dev/null; then umount "$MNT" || true; fi
  if [ -n "$FUSE_PID" ]; then wait "$FUSE_PID" 2>/dev/null || true; fi
  if [ -n "$LOOP" ]; then losetup -d "$LOOP" 2>/dev/null || true; fi
  rm -rf "$DIR"
}
trap cleanup EXIT INT TERM
mkdir -p "$MNT"

need() { command -v "$1" >/dev/null 2>&1 || { echo "missing tool: $1" >&2; exit 1; }; }
need python3

# The data: a fast pattern (random bytes from /dev/urandom would cost seconds
# per GiB and say nothing more about the copy).
python3 - "$DIR/src.bin" "$SIZE_MIB" <<'EOF'
import os, sys
block = os.urandom(1 << 20)
with open(sys.argv[1], "wb") as f:
    for i in range(int(sys.argv[2])):
        f.write(i.to_bytes(8, "little") + block[8:])
EOF

# Runs FUSE daemon "$@" in the foreground in the background, waits for the mount.
fuse_mount() {
  "$@" &
  FUSE_PID=$!
  i=0
  while ! mountpoint -q "$MNT"; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "mount did not appear" >&2; exit 1; }
    sleep 0.1
  done
}
fuse_umount() {
  umount "$MNT"
  wait "$FUSE_PID" || true
  FUSE_PID=
}

make_fat32() {
  need mkfs.fat; need mcopy
  truncate -s ${IMAGE_MIB}M "$1"
  mkfs.fat -F 32 -s 8 "$1" >/dev/null
  mcopy -i "$1" "$DIR/src.bin" ::/big.bin
}

make_exfat() {
  need mkfs.exfat; need mount.exfat-fuse; need losetup
  truncate -s ${IMAGE_MIB}M "$1"
  mkfs.exfat "$1" >/dev/null
  LOOP=$(losetup -f --show "$1")
  fuse_mount mount.exfat-fuse -f "$LOOP" "$MNT"
  cp "$DIR/src.bin" "$MNT/big.bin"
  fuse_umount
  losetup -d "$LOOP"
  LOOP=
}

make_ntfs() {
  need mkntfs; need ntfs-3g
  truncate -s ${IMAGE_MIB}M "$1"
  mkntfs -F -Q -q -p 2048 "$1" >/dev/null 2>&1
  fuse_mount ntfs-3g -o no_detach "$1" "$MNT"
  cp "$DIR/src.bin" "$MNT/big.bin"
  fuse_umount
}

# Byte offset of the file's data in the image (the volumes are fresh, so the
# file is one contiguous run); fails unless the whole range matches the source.
locate() {
  python3 - "$1" "$DIR/src.bin" <<'EOF'
import mmap, sys
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "rb") as s:
    img = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    src = mmap.mmap(s.fileno(), 0, access=mmap.ACCESS_READ)
    at = img.find(src[:1 << 16])
    if at < 0 or img[at:at + len(src)] != src[:]:
        sys.exit("the file is not one contiguous run in the image")
    print(at)
EOF
}

now() { date +%s.%N; }

printf '%-6s %8s %8s %9s %9s %6s\n' fs save_s dd_s save_MB/s dd_MB/s ratio
for fs in $SYSTEMS; do
  image=$DIR/$fs.img
  "make_$fs" "$image"
  offset=$(locate "$image")
  [ $((offset % 512)) -eq 0 ] || { echo "$fs: data not sector aligned" >&2; exit 1; }
  cat "$image" >/dev/null  # into the page cache for both runs

  out=$DIR/out
  mkdir "$out"
  t0=$(now)
  "$TESSALY" --quiet save "$image" '#0' Root/big.bin --to "$out"
  t1=$(now)
  cmp -s "$out/big.bin" "$DIR/src.bin" || { echo "$fs: saved file differs" >&2; exit 1; }
  rm -rf "$out"
  sync

  # The same range in 2 MiB blocks: iflag=skip_bytes takes the byte offset.
  t2=$(now)
  dd if="$image" of="$DIR/dd.bin" bs=2M iflag=skip_bytes,count_bytes skip="$offset" count=$((SIZE_MIB << 20)) \
    status=none
  t3=$(now)
  rm -f "$DIR/dd.bin" "$image"
  sync

  python3 - "$fs" "$t0" "$t1" "$t2" "$t3" "$SIZE_MIB" <<'EOF'
import sys
fs, t0, t1, t2, t3, mib = sys.argv[1], *map(float, sys.argv[2:6]), int(sys.argv[6])
save, dd = t1 - t0, t3 - t2
mb = mib * 1048576 / 1e6
print(f"{fs:<6} {save:8.3f} {dd:8.3f} {mb / save:9.0f} {mb / dd:9.0f} {dd / save:6.2f}")
EOF
done
