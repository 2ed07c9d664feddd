# Image copies and regions on the sample image: a partition copied out
# byte for byte, a copy into an existing file at an offset, the source
# never written; a disk with unreadable sectors (device-mapper, as root)
# copied with exactly those sectors zeroed and listed, then retried;
# regions listed, recognised and mounted like partitions.
. "$2/tests/cli/lib.sh"
make_sample
remember_image
P1=1048576; P1_SIZE=35651584

# The FAT32 partition as a new file: the same bytes as dd gives.
"$TESSALY" --quiet backup "$IMG" --to "$WORK/p1.img" --start $P1 --size $P1_SIZE > "$WORK/out.txt"
dd if="$IMG" bs=1M skip=1 count=34 status=none | cmp -s - "$WORK/p1.img" || fail "backup bytes differ"
expect_eq "backup report" "$WORK/p1.img: $P1_SIZE bytes written" "$(cat "$WORK/out.txt")"
[ ! -e "$WORK/p1.img.badsectors" ] || fail "a map without bad sectors"
# The copy is a volume of its own.
expect_eq "copy recognised" "FAT32" "$("$TESSALY" --json partitions "$WORK/p1.img" | jq -r '.fsName' | head -1)"
expect_status 1 backup "$IMG" --to "$WORK/p1.img" --size 512
expect_stderr_has "exists (give --force"

# Into an existing file at an offset: the rest of it stays.
head -c 3000000 /dev/zero | tr '\0' 'x' > "$WORK/into.bin"
"$TESSALY" --quiet backup "$IMG" --to "$WORK/into.bin" --existing --start $P1 --size 1000 --target-start 5000 >/dev/null
expect_eq "into: size kept" 3000000 "$(stat -c %s "$WORK/into.bin")"
expect_eq "into: before" "xxxx" "$(dd if="$WORK/into.bin" bs=1 skip=4996 count=4 status=none)"
head -c 1000 "$WORK/p1.img" > "$WORK/first1000"
dd if="$WORK/into.bin" bs=1 skip=5000 count=1000 status=none | cmp -s - "$WORK/first1000" || fail "into: copied bytes"
expect_eq "into: after" "xxxx" "$(dd if="$WORK/into.bin" bs=1 skip=6000 count=4 status=none)"

# The source is never the target: the image itself, an overlapping range.
expect_status 1 backup "$IMG" --to "$IMG" --existing --start 0 --size 4096 --target-start 2048
expect_stderr_has "overlaps the range read"
expect_status 1 --force backup "$IMG" --to "$IMG"
check_image_unchanged "refused copies"

# Regions: listed after the table's partitions, recognised, mountable.
"$TESSALY" --region $P1:$((P1_SIZE - 4096)) --region 512:4096 --json partitions "$IMG" > "$WORK/regions.json"
expect_eq "regions" "$(printf 'Region4 On %s\tRegion\tFAT32\t35647488\nRegion5 On %s\tRegion\tUnknown\t4096' "$IMG" "$IMG")" \
  "$(jq -r 'select(.label == "Region") | [.name, .label, .fsName, .sizeBytes] | @tsv' "$WORK/regions.json")"
"$TESSALY" --region $P1:$((P1_SIZE - 4096)) cat "$IMG" '#3' Root/hello.txt > "$WORK/hello.txt"
expect_eq "file through a region" "Hello from the top folder." "$(cat "$WORK/hello.txt")"

# Unreadable sectors: a device-mapper disk whose sectors 100 and 101 and
# 5000 fail. Needs root, losetup and dmsetup.
# (`dmsetup targets` fails where the kernel has no device-mapper.)
if [ "$(id -u)" -eq 0 ] && dmsetup targets >/dev/null 2>&1 && command -v losetup >/dev/null 2>&1; then
  head -c $((8 * 1024 * 1024)) /dev/urandom > "$WORK/src.bin"
  LOOP=$(losetup -f --show "$WORK/src.bin" 2>/dev/null || true)
  DM=tessaly-bad-$$
  if [ -n "$LOOP" ]; then
    trap 'dmsetup remove "$DM" 2>/dev/null; losetup -d "$LOOP"; rm -rf "$WORK"' EXIT INT TERM
    printf '0 100 linear %s 0\n100 2 error\n102 4898 linear %s 102\n5000 1 error\n5001 11383 linear %s 5001\n' \
      "$LOOP" "$LOOP" "$LOOP" | dmsetup create "$DM"
    set +e
    "$TESSALY" --quiet backup /dev/mapper/$DM --to "$WORK/bad.img" > "$WORK/bad.out" 2> "$WORK/bad.err"
    status=$?
    set -e
    expect_eq "copy with unreadable sectors: exit" 3 "$status"
    grep -qF "unreadable sectors at 51200, 1024 bytes, written as zeros" "$WORK/bad.err" || fail "log: $(cat "$WORK/bad.err")"
    grep -qF "unreadable sectors at 2560000, 512 bytes, written as zeros" "$WORK/bad.err" || fail "log: $(cat "$WORK/bad.err")"
    expect_eq "map ranges" "$(printf '51200 1024\n2560000 512')" "$(grep -v '^#' "$WORK/bad.img.badsectors" | grep '^[0-9]')"
    # Exactly those sectors are zero; every other byte is the source's.
    cp "$WORK/src.bin" "$WORK/want.bin"
    dd if=/dev/zero of="$WORK/want.bin" bs=512 seek=100 count=2 conv=notrunc status=none
    dd if=/dev/zero of="$WORK/want.bin" bs=512 seek=5000 count=1 conv=notrunc status=none
    cmp -s "$WORK/want.bin" "$WORK/bad.img" || fail "the copy differs beyond the unreadable sectors"
    # The disk reads well again: the retry fills the sectors, the map goes.
    printf '0 16384 linear %s 0\n' "$LOOP" | dmsetup reload "$DM" && dmsetup resume "$DM"
    "$TESSALY" --quiet backup /dev/mapper/$DM --to "$WORK/bad.img" --retry "$WORK/bad.img.badsectors" >/dev/null ||
      fail "retry: $(cat "$WORK/stderr")"
    cmp -s "$WORK/src.bin" "$WORK/bad.img" || fail "the retry did not fill the sectors"
    [ ! -e "$WORK/bad.img.badsectors" ] || fail "the map stays after a full retry"
  fi
fi
check_image_unchanged "all commands"
finish
