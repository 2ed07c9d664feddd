# ls: the trees of real FAT32, FAT16, exFAT and NTFS volumes, live and
# deleted entries, PATHs with escapes, the filter options, exit statuses.
. "$2/tests/cli/lib.sh"
set -f  # deleted FAT names hold "?"; no word here is a file pattern
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
make_sample
remember_image

# One line per listed entry: path, kind, size (tab-separated).
entries() { "$TESSALY" --json --quiet ls "$@" | jq -r '[.path, .kind, .size] | @tsv'; }
paths() { "$TESSALY" --json --quiet ls "$@" | jq -r '.path'; }
lines() { printf '%s\n' "$@"; }
tsv() { printf '%s\t%s\t%s\n' "$@"; }

# FAT32: every live file at its true path and size, the deleted files and
# the deleted folder tree (mdel/mdeltree) with "?" for the lost first letter.
FAT32_TREE=$(tsv \
  Root Directory 0 \
  Root/docs Directory 0 \
  Root/docs/readme.txt File 39 \
  Root/docs/?otes.txt DeletedFile 25 \
  Root/docs/report-2024.txt File 32893 \
  Root/docs/deleted-big.bin DeletedFile 52893 \
  Root/photos Directory 0 \
  Root/photos/photo.jpg File 2714 \
  Root/?ld DeletedDirectory 0 \
  Root/?ld/?ub DeletedDirectory 0 \
  Root/?ld/?ub/?ata.bin DeletedFile 1892 \
  Root/?ld/?etter.txt DeletedFile 54 \
  Root/hello.txt File 27 \
  'Extra Found Files' Directory 0)
expect_eq "FAT32 tree" "$FAT32_TREE" "$(entries "$IMG" Partition0 -r)"
# The loop option finds the same tree here: every deleted folder kept its
# cluster's high word.
expect_eq "FAT32 tree, loop option" "$FAT32_TREE" "$(entries "$IMG" Partition0 -r --fat-loop)"

# FAT date and time as stored (ISO 8601 without an offset in JSON), no access
# time; ids name the same node in every run.
"$TESSALY" --json ls "$IMG" '#0' Root/docs > "$WORK/docs.json"
expect_eq "FAT times" "$(printf 'readme.txt\t2024-03-01T10:20:30\t2024-03-01T10:20:30\t')" \
  "$(jq -r 'select(.name == "readme.txt") | [.name, .created, .modified, .accessed] | @tsv' "$WORK/docs.json")"
"$TESSALY" --json ls "$IMG" '#0' -r > "$WORK/run1.json"
"$TESSALY" --json ls "$IMG" '#0' -r > "$WORK/run2.json"
expect_eq "same ids in every run" "$(cat "$WORK/run1.json")" "$(cat "$WORK/run2.json")"
expect_eq "ids unique" "$(wc -l < "$WORK/run1.json")" "$(jq -r .id "$WORK/run1.json" | sort -u | wc -l)"
expect_eq "PATH lists the folder's own ids" "$(jq -c 'select(.path | startswith("Root/docs/"))' "$WORK/run1.json")" \
  "$(jq -c . "$WORK/docs.json")"

# Without -r only one level; without PATH the two top folders; a file stands
# for itself.
expect_eq "top folders" "$(lines Root 'Extra Found Files')" "$(paths "$IMG" '#0')"
expect_eq "one level" "$(lines Root/?ld/?ub Root/?ld/?etter.txt)" "$(paths "$IMG" '#0' Root/?ld)"
expect_eq "a file" "$(tsv Root/hello.txt File 27)" "$(entries "$IMG" '#0' /Root//hello.txt/)"
# A long-named FAT entry is found by its 8.3 short name too, and listed
# under its long name.
expect_eq "short name" "$(tsv Root/docs/report-2024.txt File 32893)" "$(entries "$IMG" '#0' Root/docs/REPORT~1.TXT)"

# Text output: aligned columns with sizes in bytes (--human: the size text),
# deleted entries marked, times an entry does not have shown as "-".
"$TESSALY" ls "$IMG" '#0' Root/docs > "$WORK/docs.txt"
grep -q '^deleted file  *52893  *2024-03-01 10:20:30  *2024-03-01 10:20:30  *-  .*Root/docs/deleted-big\.bin$' "$WORK/docs.txt" ||
  fail "text listing: $(cat "$WORK/docs.txt")"
expect_eq "text rows" 5 "$(wc -l < "$WORK/docs.txt")"
"$TESSALY" --human ls "$IMG" '#0' Root/docs > "$WORK/docs-human.txt"
grep -q '^deleted file  *51\.7 KB  ' "$WORK/docs-human.txt" || fail "--human listing: $(cat "$WORK/docs-human.txt")"
"$TESSALY" ls "$IMG" '#0' > "$WORK/top.txt"
grep -q '^folder  *0  *-  *-  *-  *[0-9]*  *Root$' "$WORK/top.txt" || fail "top folder times: $(cat "$WORK/top.txt")"
expect_eq "top folder times in JSON are empty" '""""""' \
  "$("$TESSALY" --json --quiet ls "$IMG" '#0' | jq -r 'select(.path == "Root") | "\"\(.created)\"\"\(.modified)\"\"\(.accessed)\""')"

# FAT16.
expect_eq "FAT16 tree" "$(tsv \
  Root Directory 0 \
  Root/music Directory 0 \
  Root/music/list.txt File 24 \
  Root/music/?ong.txt DeletedFile 25 \
  Root/keep.txt File 9 \
  Root/?one.txt DeletedFile 13893 \
  'Extra Found Files' Directory 0)" "$(entries "$IMG" Partition1 -r)"

# Filters narrow the list; a folder stays while something below it passes.
TOP='Extra Found Files'
expect_eq "--no-deleted" "$(lines Root Root/docs Root/docs/readme.txt Root/docs/report-2024.txt Root/photos \
  Root/photos/photo.jpg Root/hello.txt "$TOP")" "$(paths "$IMG" '#0' -r --no-deleted)"
expect_eq "--no-normal" "$(lines Root Root/docs Root/docs/?otes.txt Root/docs/deleted-big.bin Root/?ld Root/?ld/?ub \
  Root/?ld/?ub/?ata.bin Root/?ld/?etter.txt "$TOP")" "$(paths "$IMG" '#0' -r --no-normal)"
expect_eq "--ext" "$(lines Root Root/docs Root/docs/readme.txt Root/docs/?otes.txt Root/docs/report-2024.txt \
  Root/?ld Root/?ld/?etter.txt Root/hello.txt "$TOP")" "$(paths "$IMG" '#0' -r --ext TXT)"
expect_eq "--name-contains" "$(lines Root Root/docs Root/docs/report-2024.txt "$TOP")" \
  "$(paths "$IMG" '#0' -r --name-contains REPORT)"
expect_eq "--name" "$(lines Root Root/music Root/music/list.txt "$TOP")" "$(paths "$IMG" '#1' -r --name LIST.TXT)"
# Sizes bound files only; folders are not tested by size.
expect_eq "size range" "$(lines Root Root/docs Root/docs/report-2024.txt Root/photos Root/photos/photo.jpg \
  Root/?ld Root/?ld/?ub "$TOP")" "$(paths "$IMG" '#0' -r --min-size 2000 --max-size 40000)"
expect_eq "days before the files" "$(lines Root "$TOP")" "$(paths "$IMG" '#1' -r --to 2024-02-29)"

# Names with "%" and "/" (a "/" patched into a short name), and a file of
# another day for a one-day range.
V="$WORK/names.img"
truncate -s 16M "$V"
mkfs.fat -F 16 -n NAMES "$V" >/dev/null
printf 'pct' > "$WORK/100%.TXT"
printf 'sl' > "$WORK/PCTXSLSH.TXT"
printf 'old' > "$WORK/OLD.TXT"
printf 'esc' > "$WORK/CTLXNAME.TXT"
touch -d '2024-03-01 10:20:30' "$WORK/100%.TXT" "$WORK/PCTXSLSH.TXT" "$WORK/CTLXNAME.TXT"
touch -d '2023-07-15 12:00:00' "$WORK/OLD.TXT"
mcopy -m -i "$V" "$WORK/100%.TXT" "$WORK/PCTXSLSH.TXT" "$WORK/OLD.TXT" "$WORK/CTLXNAME.TXT" ::/
off=$(grep -obUa 'PCTXSLSHTXT' "$V" | head -1 | cut -d: -f1)
printf '/' | dd of="$V" bs=1 seek=$((off + 3)) conv=notrunc status=none
off=$(grep -obUa 'CTLXNAMETXT' "$V" | head -1 | cut -d: -f1)
printf '\033' | dd of="$V" bs=1 seek=$((off + 3)) conv=notrunc status=none
expect_eq "escaped names" "$(lines Root/100%25.TXT Root/PCT%2FSLSH.TXT Root/OLD.TXT "$(printf 'Root/CTL\033NAME.TXT')")" \
  "$(paths "$V" '#0' Root)"
expect_eq "name with slash" "$(printf 'PCT/SLSH.TXT\t2')" \
  "$("$TESSALY" --json ls "$V" '#0' Root/PCT%2FSLSH.TXT | jq -r '[.name, .size] | @tsv')"
expect_eq "name with percent" "Root/100%25.TXT" "$(paths "$V" '#0' Root/100%25.TXT)"
expect_eq "one-day range" "$(lines Root Root/OLD.TXT "$TOP")" "$(paths "$V" '#0' -r --from 2023-07-15 --to 2023-07-15)"
# A control character in a name reaches the text listing only as "?".
"$TESSALY" ls "$V" '#0' Root > "$WORK/names.txt"
grep -q 'Root/CTL?NAME\.TXT$' "$WORK/names.txt" || fail "control character shown: $(cat -v "$WORK/names.txt")"
if tr -d '\n' < "$WORK/names.txt" | grep -q "$(printf '\033')"; then fail "escape byte in the text listing"; fi
expect_eq "other day" "$(lines Root Root/100%25.TXT Root/PCT%2FSLSH.TXT "$(printf 'Root/CTL\033NAME.TXT')" "$TOP")" \
  "$(paths "$V" '#0' -r --from 2024-03-01 --to 2024-03-01)"
# A short name with a one-letter extension is listed without padding blanks.
truncate -s 16M "$WORK/short.img"
mkfs.fat -F 16 "$WORK/short.img" >/dev/null
mcopy -i "$WORK/short.img" "$WORK/OLD.TXT" ::/X.C
expect_eq "short extension" "$(lines Root/X.C)" "$(paths "$WORK/short.img" '#0' Root)"

# Failures: PATH not found and an unmountable partition exit 1 with one line;
# a wrong command line exits 2.
expect_status 1 ls "$IMG" '#0' Root/no-such-file
expect_stderr_has "PATH not found: Root/no-such-file"
expect_eq "one line" 1 "$(wc -l < "$WORK/stderr")"
expect_status 1 ls "$IMG" '#0' Other/docs
truncate -s 4M "$WORK/blank.img"
expect_status 1 ls "$WORK/blank.img" '#0'
expect_stderr_has "cannot mount Partition0: file system"
expect_status 2 ls "$IMG" Partition9
expect_status 2 ls "$IMG" '#0' --ext txt --name a.txt
for bad in 2024-13-01 2024-02-30 yesterday 24-3-1; do
  expect_status 2 ls "$IMG" '#0' --from "$bad"
  expect_stderr_has "bad date for --from: $bad"
done
expect_status 2 ls "$IMG" '#0' --min-size lots
check_image_unchanged "ls"

# exFAT and NTFS volumes filled through their FUSE drivers: root only.
if [ "$(id -u)" != 0 ] || [ ! -e /dev/fuse ]; then
  echo "exFAT and NTFS checks skipped: need root and FUSE"
  finish
  exit 0
fi
MNT="$WORK/mnt"
mkdir -p "$MNT"
loop=
cleanup() {
  if mountpoint -q "$MNT"; then umount "$MNT" || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

if command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null; then
  E="$WORK/exfat.img"
  truncate -s 8M "$E"
  mkfs.exfat -L E "$E" >/dev/null
  loop=$(losetup -f --show "$E")
  mount.exfat-fuse "$loop" "$MNT"
  mkdir "$MNT/pics"
  printf 'keep' > "$MNT/pics/a.txt"
  printf 'drop me' > "$MNT/pics/b.txt"
  touch -d '2024-03-01 10:20:30' "$MNT/pics/a.txt"
  rm "$MNT/pics/b.txt"
  umount "$MNT"
  losetup -d "$loop"
  loop=
  expect_eq "exFAT files" "$(tsv Root/pics/a.txt File 4 Root/pics/b.txt DeletedFile 7)" \
    "$(entries "$E" '#0' Root/pics)"
  # exFAT keeps the writer's UTC offset: the time is shown in the reader's zone.
  expect_eq "exFAT modified" "2024-03-01T10:20:30+00:00" \
    "$("$TESSALY" --json ls "$E" '#0' Root/pics/a.txt | jq -r .modified)"
  expect_eq "exFAT modified at UTC+8" "2024-03-01 18:20:30" \
    "$(TZ=CST-8 "$TESSALY" ls "$E" '#0' Root/pics/a.txt | awk 'NR == 2 {print $5, $6}')"
  # ... and a saved copy gets that instant, whatever the zone it is saved in.
  TZ=CST-8 "$TESSALY" --quiet save "$E" '#0' Root/pics/a.txt --to "$WORK/exsaved" >/dev/null
  expect_eq "exFAT saved mtime" "2024-03-01 10:20:30" \
    "$(TZ=UTC date -r "$(find "$WORK/exsaved" -name a.txt)" '+%Y-%m-%d %H:%M:%S')"
else
  echo "exFAT checks skipped: mkfs.exfat or exfat-fuse missing"
fi

if command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null; then
  N="$WORK/ntfs.img"
  truncate -s 10M "$N"
  printf 'start=2048, size=16384, type=7\n' | sfdisk -q "$N"
  loop=$(losetup -f --show -o 1048576 --sizelimit 8388608 "$N")
  mkntfs -F -Q -q -p 2048 -L T "$loop" >/dev/null 2>&1
  ntfs-3g "$loop" "$MNT"
  mkdir "$MNT/docs" "$MNT/old"
  printf 'first' > "$MNT/docs/dup.txt"
  rm "$MNT/docs/dup.txt"
  printf 'second!' > "$MNT/docs/dup.txt"
  printf 'pct' > "$MNT/docs/50%.txt"
  printf 'gone' > "$MNT/old/inner.txt"
  touch -d '2024-03-01 10:20:30 UTC' "$MNT/docs/dup.txt"
  rm -r "$MNT/old"
  umount "$MNT"
  losetup -d "$loop"
  loop=
  # A PATH naming a deleted and a live file of one name lists both.
  expect_eq "NTFS docs" "$(tsv Root/docs/dup.txt DeletedFile 5 Root/docs/dup.txt File 7 Root/docs/50%25.txt File 3)" \
    "$(entries "$N" '#0' Root/docs)"
  expect_eq "NTFS two of one name" 2 "$(paths "$N" '#0' Root/docs/dup.txt | wc -l)"
  expect_eq "NTFS deleted folder" "$(tsv Root/old DeletedDirectory 0 Root/old/inner.txt DeletedFile 4)" \
    "$(entries "$N" '#0' -r | grep '^Root/old')"
  # NTFS times are shown in the machine's zone, here UTC+8, the access time included.
  expect_eq "NTFS times" "$(printf '2024-03-01T18:20:30+08:00\t2024-03-01T18:20:30+08:00')" \
    "$(TZ=CST-8 "$TESSALY" --json ls "$N" '#0' Root/docs/dup.txt | jq -r 'select(.kind == "File") | [.modified, .accessed] | @tsv')"
  expect_eq "NTFS one-day range" "Root/docs/dup.txt" \
    "$(paths "$N" '#0' -r --from 2024-03-01 --to 2024-03-01 | grep -v '^Root$\|^Root/docs$\|^Extra Found Files$')"
else
  echo "NTFS checks skipped: mkntfs or ntfs-3g missing"
fi
finish
