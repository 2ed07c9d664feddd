#!/bin/sh
# Saving throughput: saves a 1 GiB file from a FAT32, an exFAT and an NTFS
# volume with `tessaly save` and compares the time with `dd bs=2M` copying the
# same byte range of the image into a file on the same target file system.
# Both sides run under the same conditions: the same CPUs (taskset; CPUS
# sets them, default the last two), the same cache state before every timed
# run (CACHE=warm, the default: the image is read into the page cache first;
# CACHE=cold: the page cache is dropped, root only), alternating which side
# goes first, and they write into a tmpfs when run as root.
#
#   sh bench/save_vs_dd.sh [PATH-TO-tessaly [WORK-DIR] [FS ...]]
#
# FS is any of fat32 exfat ntfs (default: all three). exFAT and NTFS volumes
# are filled through exfat-fuse and ntfs-3g, which needs root. Without
# arguments tessaly is $TESSALY (default ./build/tessaly); SAVE_MIB sets the
# file's size (default 1024). Prints one line per file system: seconds for
# save and dd (best of RUNS=5 runs), MB/s, and the ratio dd / save; then one
# RESULT line per file system (see bench/README.md). Every saved copy and
# every dd copy is compared with the source; a difference fails the script.
set -eu

TESSALY=$(realpath "${1:-${TESSALY:-./build/tessaly}}")
WORK=${2:-/tmp}
[ $# -eq 0 ] || shift $(( $# >= 2 ? 2 : 1 ))
SYSTEMS=${*:-fat32 exfat ntfs}
SIZE_MIB=${SAVE_MIB:-1024}
IMAGE_MIB=$((SIZE_MIB + 176))
RUNS=${RUNS:-5}
CACHE=${CACHE:-warm}
case $CACHE in
  warm) ;;
  cold) [ "$(id -u)" = 0 ] || { echo "CACHE=cold needs root (drop_caches)" >&2; exit 1; } ;;
  *) echo "CACHE is warm or cold" >&2; exit 1 ;;
esac
# Both sides on the same CPUs, so that neither gets a quieter core.
if [ -z "${CPUS:-}" ] && command -v nproc >/dev/null 2>&1 && [ "$(nproc)" -ge 2 ]; then
  CPUS="$(($(nproc) - 2)),$(($(nproc) - 1))"
fi
PIN=
if [ -n "${CPUS:-}" ] && command -v taskset >/dev/null 2>&1; then PIN="taskset -c $CPUS"; fi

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

# Where the file's data lies in the image: "offset length" lines, one per
# run, found by matching the source bytes 4 KiB at a time (each MiB of the
# source starts with its own index, so every run is found once).
locate() {
  python3 - "$1" "$DIR/src.bin" <<'EOF'
import mmap, sys
STEP = 4096
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "rb") as s:
    img = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    src = mmap.mmap(s.fileno(), 0, access=mmap.ACCESS_READ)
    pos = 0
    while pos < len(src):
        at = img.find(src[pos:pos + STEP])
        if at < 0:
            sys.exit("the file's data is not in the image")
        n = STEP
        while pos + n < len(src) and img[at + n:at + n + STEP] == src[pos + n:pos + n + STEP]:
            n += STEP
        n = min(n, len(src) - pos)
        print(at, n)
        pos += n
EOF
}

# Copies the runs with dd in 2 MiB blocks into one file.
dd_runs() {
  at=0
  while read -r offset length; do
    $PIN dd if="$1" of="$2" bs=2M iflag=skip_bytes,count_bytes oflag=seek_bytes conv=notrunc skip="$offset" \
      seek="$at" count="$length" status=none
    at=$((at + length))
  done < "$DIR/runs"
}

# Puts the page cache in the state CACHE asks for: the image read whole
# (warm) or nothing cached (cold). Dirty pages are written out first, so
# that no run pays for the writeback of another.
cache_state() {
  sync
  if [ "$CACHE" = cold ]; then
    echo 3 > /proc/sys/vm/drop_caches
  else
    cat "$1" >/dev/null
  fi
}

# Times one command; prints seconds.
timed() {
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

time_save() {
  out=$TARGET/out
  mkdir "$out"
  cache_state "$1"
  saves="$saves $(timed $PIN "$TESSALY" --quiet save "$1" '#0' Root/big.bin --to "$out")"
  cmp -s "$out/big.bin" "$DIR/src.bin" || { echo "$fs: saved file differs" >&2; exit 1; }
  rm -rf "$out"
}

time_dd() {
  cache_state "$1"
  dds="$dds $(timed dd_runs "$1" "$TARGET/dd.bin")"
  cmp -s "$TARGET/dd.bin" "$DIR/src.bin" || { echo "$fs: dd copy differs" >&2; exit 1; }
  rm -f "$TARGET/dd.bin"
}

min() { printf '%s\n' "$@" | sort -g | head -n 1; }

results=
CACHE_NOTE=
[ "$CACHE" = warm ] || CACHE_NOTE=" ($CACHE cache)"
echo "cache: $CACHE; cpus: ${CPUS:-any}; best of $RUNS runs"
printf '%-6s %5s %8s %8s %9s %9s %6s\n' fs runs save_s dd_s save_MB/s dd_MB/s ratio
for fs in $SYSTEMS; do
  image=$DIR/$fs.img
  "make_$fs" "$image"
  locate "$image" > "$DIR/runs"
  runs=$(wc -l < "$DIR/runs")
  # Best of RUNS runs, alternating which side goes first: the machine may be
  # shared, and the minimum is the run least disturbed by anything else.
  saves= dds=
  for run in $(seq "$RUNS"); do
    if [ $((run % 2)) = 1 ]; then
      time_save "$image"
      time_dd "$image"
    else
      time_dd "$image"
      time_save "$image"
    fi
  done
  rm -f "$image"
  save=$(min $saves)
  dd=$(min $dds)
  mb=$(echo "$SIZE_MIB * 1048576 / 1000000" | bc -l)
  printf '%-6s %5d %8.3f %8.3f %9.0f %9.0f %6.2f\n' "$fs" "$runs" "$save" "$dd" "$(echo "$mb / $save" | bc -l)" \
    "$(echo "$mb / $dd" | bc -l)" "$(echo "$dd / $save" | bc -l)"
  results="$results
RESULT save a $SIZE_MIB MiB file from $fs into tmpfs vs dd bs=2M of its runs$CACHE_NOTE|$(printf '%.3f s, %.0f MB/s' "$save" "$(echo "$mb / $save" | bc -l)")|$(printf '%.3f s, %.0f MB/s' "$dd" "$(echo "$mb / $dd" | bc -l)")|$(printf '%.2f' "$(echo "$save / $dd" | bc -l)")|<= 1.11 (>= 0.9 x dd speed)"
done
# One row per file system: work|ours|peer|ratio|goal (ratio = time / peer's time).
echo "$results" | sed '/^$/d'
