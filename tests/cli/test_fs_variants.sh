# Volumes as other systems write them, made by the real tools: NTFS imaged
# without a partition table (hidden sectors 0) with named streams, FAT32
# with one FAT, ext4 in a single block group; $Extend's children under
# $Extend; NTFS times in the machine's zone or in UTC. Where The Sleuth Kit
# is installed, its listing and bytes are the reference for the streams.
. "$2/tests/cli/lib.sh"
set -f  # deleted FAT names hold "?"; no word here is a file pattern
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
for tool in mkntfs ntfscp mkfs.fat mcopy mdel mmd mke2fs jq; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool missing"; exit 0; }
done

tsv() { printf '%s\t%s\t%s\n' "$@"; }
entries() { "$TESSALY" --json --quiet ls "$@" | jq -r '[.path, .kind, .size] | @tsv'; }
sha() { sha256sum "$1" | cut -d' ' -f1; }

# --- NTFS with hidden sectors 0, named streams -----------------------------
N="$WORK/ntfs.img"
truncate -s 8M "$N"
mkntfs -F -Q -q -p 0 -L SUPERFLOPPY "$N" >/dev/null 2>&1 || fail "mkntfs"
printf 'hello world\n' > "$WORK/report.txt"
printf '[ZoneTransfer]\r\nZoneId=3\r\n' > "$WORK/zone"
head -c 100000 /dev/urandom > "$WORK/big"  # too large to stay in the record
touch -d '2024-03-01 02:35:00 UTC' "$WORK/report.txt"
ntfscp -q -t "$N" "$WORK/report.txt" report.txt
ntfscp -q -N Zone.Identifier "$N" "$WORK/zone" report.txt
ntfscp -q -N thumbnail "$N" "$WORK/big" report.txt
IMG=$N
remember_image

expect_status 0 --json partitions "$N"
expect_eq "NTFS without a table" "NTFS SUPERFLOPPY 0 8388096" \
  "$(jq -r '[.fsName, .label, .startOffset, .sizeBytes] | join(" ")' "$WORK/stdout")"

# The streams are files of their own beside the file, named "name:stream".
# (in the record's order: by name, as NTFS keeps attributes)
expect_eq "NTFS streams listed" "$(tsv Root/report.txt File 12 Root/report.txt:thumbnail File 100000 \
  Root/report.txt:Zone.Identifier File 26)" "$(entries "$N" '#0' Root | grep '^Root/report')"
expect_eq "JSON stream field" "$(printf 'null\nthumbnail\nZone.Identifier')" \
  "$("$TESSALY" --json ls "$N" '#0' Root | jq -r 'select(.name | startswith("report")) | .stream')"
# The filter counts them like files: a name filter keeps only the file itself
# and its streams; the size filter keeps the large stream alone.
expect_eq "streams by size" "Root/report.txt:thumbnail" \
  "$("$TESSALY" --json ls "$N" '#0' -r --min-size 50000 | jq -r 'select(.kind == "File") | .path')"

# Saved as "name_stream", with the stream's own bytes.
expect_status 0 save "$N" '#0' Root --to "$WORK/saved" --quiet
expect_eq "file saved" "$(sha "$WORK/report.txt")" "$(sha "$WORK/saved/Root/report.txt")"
expect_eq "small stream saved" "$(sha "$WORK/zone")" "$(sha "$WORK/saved/Root/report.txt_Zone.Identifier")"
expect_eq "large stream saved" "$(sha "$WORK/big")" "$(sha "$WORK/saved/Root/report.txt_thumbnail")"
expect_status 0 cat "$N" '#0' 'Root/report.txt:Zone.Identifier'
expect_eq "stream by cat" "$(sha "$WORK/zone")" "$(sha "$WORK/stdout")"

# The Sleuth Kit lists the same $DATA streams and reads the same bytes.
if command -v fls >/dev/null 2>&1 && command -v icat >/dev/null 2>&1; then
  fls "$N" | awk -F'\t' '$1 ~ /-128-/ && $2 ~ /^report/ {print $1 "\t" $2}' > "$WORK/fls"
  expect_eq "fls streams" "$(printf 'report.txt\nreport.txt:Zone.Identifier\nreport.txt:thumbnail')" \
    "$(cut -f2 "$WORK/fls" | sort)"
  while IFS="$(printf '\t')" read -r meta name; do
    address=$(echo "$meta" | sed 's/^.* //; s/:$//')
    icat "$N" "$address" > "$WORK/icat"
    "$TESSALY" cat "$N" '#0' "Root/$name" > "$WORK/ours"
    expect_eq "bytes of $name as icat reads them" "$(sha "$WORK/icat")" "$(sha "$WORK/ours")"
  done < "$WORK/fls"
else
  echo "Sleuth Kit comparison skipped: fls or icat missing"
fi

# $Extend is a folder of its own with the metadata files under it.
expect_eq "\$Extend children" "$(printf 'Root/$Extend/$ObjId\nRoot/$Extend/$Quota\nRoot/$Extend/$Reparse')" \
  "$("$TESSALY" --json ls "$N" '#0' 'Root/$Extend' | jq -r .path | sort)"
"$TESSALY" --json ls "$N" '#0' -r | jq -r .path | grep -q 'Fold11' && fail "no \$Fold11 under Extra Found Files"

# NTFS times: the machine's zone (TZ), UTC+8 as ever for users there; --utc;
# JSON in ISO 8601 with the offset.
modified() { "$TESSALY" "$@" ls "$N" '#0' Root/report.txt | jq -r .modified; }
expect_eq "UTC+8" "2024-03-01T10:35:00+08:00" "$(TZ=CST-8 modified --json)"
expect_eq "US Eastern" "2024-02-29T21:35:00-05:00" "$(TZ=EST5EDT,M3.2.0,M11.1.0 modified --json)"
expect_eq "--utc" "2024-03-01T02:35:00+00:00" "$(TZ=CST-8 modified --json --utc)"
expect_eq "text listing at UTC+8" "2024-03-01 10:35:00" \
  "$(TZ=CST-8 "$TESSALY" ls "$N" '#0' Root/report.txt | awk 'NR == 2 {print $5, $6}')"
expect_eq "text listing, --utc" "2024-03-01 02:35:00" \
  "$(TZ=CST-8 "$TESSALY" --utc ls "$N" '#0' Root/report.txt | awk 'NR == 2 {print $5, $6}')"
check_image_unchanged "NTFS reads"

# The deep scan rebuilds the volume with its real size from its boot sector.
D="$WORK/disk.img"
truncate -s 12M "$D"
dd if="$N" of="$D" bs=1M seek=1 conv=notrunc,sparse status=none
expect_status 0 --json --quiet scan "$D"
expect_eq "scan: NTFS without hidden sectors" "NTFS 1048576 8388096" \
  "$(jq -r 'select(.fsName == "NTFS") | [.fsName, .startOffset, .sizeBytes] | join(" ")' "$WORK/stdout" | head -1)"

# --- FAT32 with one FAT ----------------------------------------------------
F="$WORK/fat32.img"
truncate -s 40M "$F"
mkfs.fat -F 32 -f 1 -n ONEFAT "$F" >/dev/null || fail "mkfs.fat"
head -c 70000 /dev/urandom > "$WORK/keep.bin"
printf 'soon gone\n' > "$WORK/gone.txt"
mmd -i "$F" ::/docs
mcopy -i "$F" "$WORK/keep.bin" ::/docs/keep.bin
mcopy -i "$F" "$WORK/gone.txt" ::/docs/gone.txt
mdel -i "$F" ::/docs/gone.txt
expect_status 0 --json partitions "$F"
expect_eq "FAT32 one FAT" "FAT32 ONEFAT" "$(jq -r '[.fsName, (.label | sub(" +$"; ""))] | join(" ")' "$WORK/stdout")"
expect_eq "FAT32 one FAT entries" "$(tsv Root/docs/keep.bin File 70000 'Root/docs/?one.txt' DeletedFile 10)" \
  "$(entries "$F" '#0' Root/docs)"
expect_status 0 save "$F" '#0' Root/docs --to "$WORK/fat" --quiet
expect_eq "FAT32 one FAT saved" "$(sha "$WORK/keep.bin")" "$(sha "$WORK/fat/docs/keep.bin")"
expect_eq "FAT32 one FAT deleted saved" "$(sha "$WORK/gone.txt")" "$(sha "$WORK/fat/docs/#one.txt")"

# --- ext4 in one block group -----------------------------------------------
E="$WORK/ext4.img"
truncate -s 16M "$E"
mke2fs -q -F -t ext4 -b 4096 -L ONEGROUP "$E" >/dev/null 2>&1 || fail "mke2fs"
expect_status 0 --json partitions "$E"
expect_eq "ext4 in one group" "Ext4 ONEGROUP 16777216" \
  "$(jq -r '[.fsName, .label, .sizeBytes] | join(" ")' "$WORK/stdout")"
finish
