# hex: the hex viewer's layout with absolute device offsets.
. "$2/tests/cli/lib.sh"
make_sample
remember_image

# The FAT32 boot sector: address, 16 hex bytes each followed by a blank, characters.
"$TESSALY" hex "$IMG" Partition0 > "$WORK/boot.txt"
check_image_unchanged "hex PART"
expect_eq "one sector is 32 rows" 32 "$(wc -l < "$WORK/boot.txt")"
first=$(head -1 "$WORK/boot.txt")
case "$first" in
  "00100000 EB 58 90 6D 6B 66 73 2E 66 61 74 00 02 01 20 00 .X.mkfs.fat... .") ;;
  *) fail "first row: [$first]" ;;
esac
expect_eq "last row" "001001F0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 55 AA ..............U." "$(tail -1 "$WORK/boot.txt")"

# Two sectors: a separator line after the first 512 bytes, running from the
# left edge to the end of the hex column; --sector counts 512-byte sectors
# from the partition's start.
"$TESSALY" hex "$IMG" '#0' --sector 1 --length 1024 > "$WORK/two.txt"
expect_eq "rows plus separator" 65 "$(wc -l < "$WORK/two.txt")"
expect_eq "first address" "00100200" "$(head -1 "$WORK/two.txt" | cut -c1-8)"
expect_eq "separator" "--------------------------------------------------------" "$(sed -n 33p "$WORK/two.txt")"
expect_eq "after the separator" "00100400" "$(sed -n 34p "$WORK/two.txt" | cut -c1-8)"
[ "$(sed -n 32p "$WORK/two.txt" | cut -c1-8)" = "001003F0" ] || fail "row before separator: $(sed -n 32p "$WORK/two.txt")"

# A short dump: one row padded with blanks so the characters stay in their column.
"$TESSALY" hex "$IMG" --sector 2048 --length 10 > "$WORK/short.txt"
expect_eq "short row" "00100000 EB 58 90 6D 6B 66 73 2E 66 61                   .X.mkfs.fa" "$(cat "$WORK/short.txt")"

# The same bytes as JSON, one object per row.
"$TESSALY" --json hex "$IMG" --sector 2048 --length 20 > "$WORK/rows.json"
expect_eq "JSON rows" "$(printf '1048576\tEB 58 90 6D 6B 66 73 2E 66 61 74 00 02 01 20 00\t.X.mkfs.fat... .\n1048592\t02 00 00 00\t....')" \
  "$(jq -r '[.offset, .hex, .text] | @tsv' "$WORK/rows.json")"

# The dump stops at the end of the device; beyond it is an error.
"$TESSALY" hex "$IMG" --sector 98303 --length 4096 > "$WORK/end.txt"
expect_eq "rows up to the end" 32 "$(wc -l < "$WORK/end.txt")"
expect_status 1 hex "$IMG" --sector 98304
expect_stderr_has "beyond the end of the device"

# Offsets beyond 32 bits take more than 8 hex digits on a larger device.
BIG="$WORK/big.img"
truncate -s 5G "$BIG"
printf 'TAIL' | dd of="$BIG" bs=1 seek=$((5 * 1024 * 1024 * 1024 - 4)) conv=notrunc status=none
expect_eq "9-digit addresses" "13FFFFFF0 00 00 00 00 00 00 00 00 00 00 00 00 54 41 49 4C ............TAIL" \
  "$("$TESSALY" hex "$BIG" --sector 10485759 | tail -1)"
check_image_unchanged "all commands"
finish
