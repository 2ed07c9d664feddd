#!/bin/sh
# Makes the disk the read-loop benchmarks work on: SIZE MiB, an MBR table
# with two FAT32 partitions of 40 MiB (mkfs.fat, a folder of files each,
# made with mtools), then random bytes to the end with a PNG header planted
# at every 64 MiB from 100 MiB on. Prints "partitions P1 P2" (start bytes)
# and "planted O1 O2 ..." (PNG offsets).
#
#   sh bench/make_layout_disk.sh IMAGE SIZE-MIB
set -eu
IMAGE=$1
SIZE_MIB=$2
[ "$SIZE_MIB" -ge 128 ] || { echo "the disk needs 128 MiB at least" >&2; exit 1; }
MiB=1048576
DIR=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-layout-disk.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM

rm -f "$IMAGE"
truncate -s "${SIZE_MIB}M" "$IMAGE"
printf 'label: dos\nstart=2048, size=81920, type=c\nstart=83968, size=81920, type=c\n' |
  sfdisk -q "$IMAGE" >/dev/null
for n in 1 2; do
  vol=$DIR/vol$n.img
  truncate -s 40M "$vol"
  mkfs.fat -F 32 -s 1 -h $(( n == 1 ? 2048 : 83968 )) -n "LAYOUT$n" "$vol" >/dev/null
  mkdir -p "$DIR/tree$n/folder$n"
  i=0
  while [ $i -lt 20 ]; do
    printf 'file %d of volume %d\n' $i $n > "$DIR/tree$n/folder$n/a file with a long name $i.txt"
    i=$((i + 1))
  done
  mcopy -s -i "$vol" "$DIR/tree$n/folder$n" ::/
  dd if="$vol" of="$IMAGE" bs=1M seek=$(( n == 1 ? 1 : 41 )) conv=notrunc status=none
done
# Random bytes after the partitions, in 64 MiB writes.
at=96
while [ $at -lt "$SIZE_MIB" ]; do
  n=$(( SIZE_MIB - at < 64 ? SIZE_MIB - at : 64 ))
  head -c $((n * MiB)) /dev/urandom | dd of="$IMAGE" bs=1M seek=$at conv=notrunc status=none
  at=$((at + n))
done
planted=
at=100
while [ $at -lt "$SIZE_MIB" ]; do
  printf '\211PNG\r\n\032\n\000\000\000\015IHDR' | dd of="$IMAGE" bs=1 seek=$((at * MiB)) conv=notrunc status=none
  planted="$planted $((at * MiB))"
  at=$((at + 64))
done
echo "partitions $((2048 * 512)) $((83968 * 512))"
echo "planted$planted"
