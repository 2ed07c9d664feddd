# One disk image with an MBR, an extended chain and ten file systems made by
# the real tools: `partitions --json` names each one with its start, size,
# file system and label, skips the swap entry, and never writes the image.
. "$(dirname "$0")/lib.sh"

for tool in sfdisk mkfs.fat mkfs.exfat mkntfs mke2fs mkfs.xfs mkreiserfs mkfs.jfs jq; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool missing"; exit 0; }
done

IMG="$WORK/disk.img"
MIB=2048  # sectors per MiB
truncate -s 400M "$IMG"
# start(MiB) size(MiB) type: NTFS, FAT16, then an extended chain with FAT32,
# exFAT, swap, ext2, ext3, ext4, XFS, ReiserFS and JFS.
sfdisk -q "$IMG" <<TABLE
label: dos
1 : start=$((1 * MIB)), size=$((16 * MIB)), type=7
2 : start=$((17 * MIB)), size=$((16 * MIB)), type=6
3 : start=$((33 * MIB)), size=$((366 * MIB)), type=5
5 : start=$((34 * MIB)), size=$((40 * MIB)), type=c
6 : start=$((75 * MIB)), size=$((16 * MIB)), type=7
7 : start=$((92 * MIB)), size=$((8 * MIB)), type=82
8 : start=$((101 * MIB)), size=$((16 * MIB)), type=83
9 : start=$((118 * MIB)), size=$((16 * MIB)), type=83
10 : start=$((135 * MIB)), size=$((16 * MIB)), type=83
11 : start=$((152 * MIB)), size=$((64 * MIB)), type=83
12 : start=$((217 * MIB)), size=$((64 * MIB)), type=83
13 : start=$((282 * MIB)), size=$((64 * MIB)), type=83
TABLE

# Makes a file system in its own file, then places it at START MiB.
place() {
  start=$1; size=$2; shift 2
  vol="$WORK/vol.img"
  rm -f "$vol"; truncate -s "${size}M" "$vol"
  sh -c "$*" >/dev/null 2>&1 || fail "could not run: $*"
  dd if="$vol" of="$IMG" bs=1M seek="$start" conv=notrunc,sparse status=none
}
place 1 16 "mkntfs -F -Q -q -p $((1 * MIB)) -L NTFSVOL '$WORK/vol.img'"
place 17 16 "mkfs.fat -F 16 -n FAT16VOL '$WORK/vol.img'"
place 34 40 "mkfs.fat -F 32 -n FAT32VOL '$WORK/vol.img'"
place 75 16 "mkfs.exfat -L EXFATVOL '$WORK/vol.img'"
place 101 16 "mke2fs -q -F -t ext2 -L EXT2VOL '$WORK/vol.img'"
place 118 16 "mke2fs -q -F -t ext3 -L EXT3VOL '$WORK/vol.img'"
place 135 16 "mke2fs -q -F -t ext4 -L EXT4VOL '$WORK/vol.img'"
place 152 64 "TEST_DIR=/tmp TEST_DEV=/dev/null QA_CHECK_FS=1 mkfs.xfs -f -q -L XFSVOL '$WORK/vol.img'"
place 217 64 "mkreiserfs -f -q -l REISERVOL '$WORK/vol.img'"
place 282 64 "mkfs.jfs -q -L JFSVOL '$WORK/vol.img'"
remember_image

expect_status 0 --json partitions "$IMG"
OUT="$WORK/stdout"
# name fsName label start(MiB): depth-first numbering, the swap entry unnumbered;
# Linux's little-endian JFS layout is not the one the recogniser reads.
EXPECTED="Partition0 NTFS NTFSVOL 1
Partition1 FAT16 FAT16VOL 17
Partition2 FAT32 FAT32VOL 34
Partition3 EXFAT EXFATVOL 75
Partition4 Ext2 EXT2VOL 101
Partition5 Ext3 EXT3VOL 118
Partition6 Ext4 EXT4VOL 135
Partition7 Xfs XFSVOL 152
Partition8 ReiserFs REISERVOL 217
Partition9 Unknown  282"
ACTUAL=$(jq -r '"\(.name) \(.fsName) \(.label | sub(" +$"; "")) \(.startOffset / 1048576 | floor)"' "$OUT")
expect_eq "partition list" "$EXPECTED" "$ACTUAL"

# Sizes come from each file system (the volume's own count), or from the
# table for the unknown one.
expect_eq "NTFS size" "$((16 * 1048576 - 512))" "$(jq -r 'select(.name=="Partition0") | .sizeBytes' "$OUT")"
expect_eq "FAT32 size" "$((40 * 1048576))" "$(jq -r 'select(.name=="Partition2") | .sizeBytes' "$OUT")"
expect_eq "JFS size" "$((64 * 1048576))" "$(jq -r 'select(.name=="Partition9") | .sizeBytes' "$OUT")"
expect_eq "ext4 block size" "1024" "$(jq -r 'select(.name=="Partition6") | .clusterSize' "$OUT")"
expect_eq "NTFS MFT offset" "true" \
  "$(jq -r 'select(.name=="Partition0") | .firstTableOffset > .startOffset' "$OUT")"

check_image_unchanged "partitions"
finish
