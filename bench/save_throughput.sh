#!/bin/sh
# Saving throughput: saves a 1 GiB file from a FAT32, an exFAT and an NTFS
# volume with `tessaly save` and compares the time with `dd bs=2M` copying the
# same byte range of the image into a file on the same target file system.
# Both runs read from the page cache (the image is read once before timing)
# and write into a tmpfs when run as root.
#
#   sh bench/save_throughput.sh PATH-TO-tessaly [WORK-DIR] [FS ...]
#
# FS is any of fat32 exfat ntfs (default: all three). exFAT and NTFS volumes
# are filled through exfat-fuse and ntfs-3g, which needs root. Prints one line
# per file system: seconds for save and dd (best of RUNS=3 runs), MB/s, and
# the ratio dd / save.
set -eu

TESSALY=$(realpath "$1")
WORK=${2:-/tmp}
shift $(( $# >= 2 ? 2 : 1 ))
SYSTEMS=${*:-fat32 exfat ntfs}
SIZE_MIB=1024
IMAGE_MIB=1200
RUNS=${RUNS:-3}

DIR=$(mktemp -d "$WORK/tessaly-save-bench.XXXXXX")
MNT=$DIR/mnt
TARGET=$DIR/target
LOOP=
FUSE_PID=
cleanup() {
  if mountpoint -q "$TARGET" 2>/dev/null; then umount "$TARGET" || true; fi
  if mountpoint -q "$MNT" 2>/dev/null; then umount "$MNT" || true; fi
  if [ -n "$FUSE_PID" ]; then wait "$FUSE_PID" 2>/dev/null || true; fi
  if [ -n "$LOOP" ]; then losetup -d "$LOOP" 2>/dev/null || true; fi
  rm -rf "$DIR"
}
trap cleanup EXIT INT TERM
mkdir -p "$MNT" "$TARGET"
# Both copies write into TARGET. As root it is a tmpfs of its own, so that the
# figures measure the copy and not the writeback of a shared disk; otherwise
# a folder in WORK-DIR.
if [ "$(id -u)" = 0 ]; then mount -t tmpfs -o size=$((SIZE_MIB + 64))m tessaly-bench "$TARGET"; fi

need() { command -v "$1" >/dev/null 2>&1 || { echo "missing tool: $1" >&2; exit 1; }; }
need python3; need bc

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
  "$@" >/dev/null 2>&1 &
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
  fuse_mount mount.exfat-fuse -d "$LOOP" "$MNT"  # -d: foreground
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

# Times one command; prints seconds.
timed() {
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

min() { printf '%s\n' "$@" | sort -g | head -n 1; }

printf '%-6s %8s %8s %9s %9s %6s\n' fs save_s dd_s save_MB/s dd_MB/s ratio
for fs in $SYSTEMS; do
  image=$DIR/$fs.img
  "make_$fs" "$image"
  offset=$(locate "$image")
  [ $((offset % 512)) -eq 0 ] || { echo "$fs: data not sector aligned" >&2; exit 1; }
  # The image's own dirty pages are written out first, and it is read once so
  # that both copies find it in the page cache.
  sync
  cat "$image" >/dev/null

  # Best of RUNS alternating runs: the machine is shared, and the writeback
  # of one run must not be charged to the next (sync between runs).
  saves= dds=
  for run in $(seq "$RUNS"); do
    out=$TARGET/out
    mkdir "$out"
    saves="$saves $(timed "$TESSALY" --quiet save "$image" '#0' Root/big.bin --to "$out")"
    cmp -s "$out/big.bin" "$DIR/src.bin" || { echo "$fs: saved file differs" >&2; exit 1; }
    rm -rf "$out"
    sync
    # The same range in 2 MiB blocks: iflag=skip_bytes takes the byte offset.
    dds="$dds $(timed dd if="$image" of="$TARGET/dd.bin" bs=2M iflag=skip_bytes,count_bytes skip="$offset" \
      count=$((SIZE_MIB << 20)) status=none)"
    rm -f "$TARGET/dd.bin"
    sync
  done
  rm -f "$image"
  save=$(min $saves)
  dd=$(min $dds)
  mb=$(echo "$SIZE_MIB * 1048576 / 1000000" | bc -l)
  printf '%-6s %8.3f %8.3f %9.0f %9.0f %6.2f\n' "$fs" "$save" "$dd" "$(echo "$mb / $save" | bc -l)" \
    "$(echo "$mb / $dd" | bc -l)" "$(echo "$dd / $save" | bc -l)"
done
