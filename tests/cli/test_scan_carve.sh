# scan, quickscan, carve, save-scan-info and --scan-info on the sample image
# whose partition table has been wiped: the lost partitions come back with
# their files, a scan information file written by one run is loaded by the
# next, and the carved JPEG is saved through the "FILETYPE" partition.
. "$2/tests/cli/lib.sh"
set -f
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
make_sample
BROKEN="$WORK/broken.img"
cp "$IMG" "$BROKEN"
dd if=/dev/zero of="$BROKEN" bs=512 count=1 conv=notrunc status=none
IMG="$BROKEN"
remember_image

found() { jq -r '[.fsName, .origin, .startOffset, .sizeBytes] | @tsv'; }
want() { printf 'FAT32\t%s\t1048576\t35651584\nFAT16\t%s\t36700160\t8388608\nEXFAT\t%s\t45088768\t4194304\n' "$1" "$1" "$1"; }

# Quick scan: the three volumes, origin 8.
expect_eq "quickscan" "$(want 8)" "$("$TESSALY" --json --quiet quickscan "$IMG" | found)"
# Deep scan: rebuilt from their boot sectors (origin 1), state saved to a file.
expect_eq "scan" "$(want 1)" "$("$TESSALY" --json --quiet scan "$IMG" --save-info "$WORK/scan.info" | found)"
[ -s "$WORK/scan.info" ] || fail "no scan information file"
# Another run loads the file: the same partitions, and their files.
expect_eq "--scan-info partitions" "$(want 1)" \
  "$("$TESSALY" --json --scan-info "$WORK/scan.info" partitions "$IMG" | jq -c 'select(.origin == 1)' | found)"
expect_eq "file of a rebuilt volume" "Tessaly sample image.
This file stays." "$("$TESSALY" --quiet --scan-info "$WORK/scan.info" cat "$IMG" '#1' Root/docs/readme.txt)"
# The file is never overwritten without --force; save-scan-info writes the loaded state.
expect_status 1 --quiet scan "$IMG" --save-info "$WORK/scan.info"
expect_stderr_has "exists (give --force to overwrite it)"
expect_status 0 --scan-info "$WORK/scan.info" save-scan-info "$IMG" "$WORK/again.info"
expect_eq "saved state reloads" "$(want 1)" \
  "$("$TESSALY" --json --scan-info "$WORK/again.info" partitions "$IMG" | jq -c 'select(.origin == 1)' | found)"
expect_status 1 --scan-info "$WORK/missing.info" partitions "$IMG"
printf 'not a scan file' > "$WORK/bad.info"
expect_status 1 --scan-info "$WORK/bad.info" partitions "$IMG"
expect_status 2 scan "$IMG" --fs ext
expect_status 2 scan "$IMG" --start -1

# Carving: the JPEG of the FAT32 volume, then listed and saved as a carved file.
"$TESSALY" --json --quiet carve "$IMG" --types jpg --save-info "$WORK/carve.info" >"$WORK/carve.json"
expect_eq "carved hit" "JPG" "$(jq -r '.type' "$WORK/carve.json" | sort -u)"
offset=$(jq -r '.offset' "$WORK/carve.json" | head -1)
expect_eq "hit starts a JPEG" "ffd8ffe0" "$(dd if="$IMG" bs=1 skip="$offset" count=4 status=none | od -An -tx1 | tr -d ' \n')"
carved=$("$TESSALY" --json --scan-info "$WORK/carve.info" partitions "$IMG" | jq -r 'select(.fsName == "FILETYPE") | .index')
expect_eq "one FILETYPE partition" 1 "$(printf '%s\n' "$carved" | grep -c .)"
expect_eq "carved tree" "Root/JPG0/0.JPG" \
  "$("$TESSALY" --json --quiet --scan-info "$WORK/carve.info" ls "$IMG" "#$carved" -r | jq -r 'select(.kind == "File") | .path')"
"$TESSALY" --quiet --scan-info "$WORK/carve.info" save "$IMG" "#$carved" Root/JPG0/0.JPG --to "$WORK/carved" >/dev/null
expect_eq "saved carved file starts with the JPEG" "ffd8ffe0" "$(head -c 4 "$WORK/carved/0.JPG" | od -An -tx1 | tr -d ' \n')"
# The sample's JPEG is only shaped like one (text between its markers): its
# structure gives no size, so the listing says it runs to the next hit.
expect_eq "carved file's offset and size origin" "$offset false" \
  "$("$TESSALY" --json --quiet --scan-info "$WORK/carve.info" ls "$IMG" "#$carved" -r | jq -r 'select(.kind == "File") | "\(.offset) \(.sizeFromStructure)"')"
expect_status 2 carve "$IMG" --types FOO
# The extended types are chosen only with --extended.
expect_status 2 carve "$IMG" --types mp3
expect_stderr_has "carved only with --extended"
expect_status 0 --quiet carve "$IMG" --extended --types mp3,flac
check_image_unchanged "scan, carve and their files"
finish
