# The listing, the partition list and the saved files of the sample image and
# of an NTFS volume stay exactly what they were when the front ends moved onto
# the engine's volume interface: ids, paths, kinds, sizes, file times, and the
# bytes of every saved file (golden files in tests/cli/golden). Times that the
# image makers set to "now" (FAT folders, everything on NTFS) are masked.
. "$2/tests/cli/lib.sh"
set -f
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
GOLDEN="$SRC/tests/cli/golden"
make_sample

MASK_DIRS='if (.kind|test("Directory")) then .created="*"|.modified="*"|.accessed="*" else . end'
MASK_ALL='.created="*"|.modified="*"|.accessed="*"'

# compare WHAT GOLDEN-FILE ACTUAL-FILE
compare() { diff -u "$2" "$3" >"$WORK/diff" || fail "$1 differs from $2: $(head -c 1500 "$WORK/diff")"; }
# saved_hashes DIR: md5 of every saved file, by path under DIR
saved_hashes() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r md5sum); }

"$TESSALY" --json partitions "$IMG" | jq -c 'del(.devicePath)' >"$WORK/partitions.json"
compare "partitions" "$GOLDEN/sample-partitions.json" "$WORK/partitions.json"
for p in 0 1 2; do
  "$TESSALY" --json --quiet ls "$IMG" "#$p" -r | jq -c "$MASK_DIRS" >"$WORK/ls-$p.json"
  compare "ls -r #$p" "$GOLDEN/sample-ls-$p.json" "$WORK/ls-$p.json"
  "$TESSALY" --quiet save "$IMG" "#$p" --to "$WORK/save-$p" >/dev/null
  saved_hashes "$WORK/save-$p" >"$WORK/save-$p.md5"
  compare "save #$p" "$GOLDEN/sample-save-$p.md5" "$WORK/save-$p.md5"
done

# NTFS: made through ntfs-3g, which needs root and FUSE.
if [ "$(id -u)" -eq 0 ] && command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null && [ -e /dev/fuse ]; then
  NTFS="$WORK/ntfs.img"
  if sh "$SRC/tests/fixtures/make_ntfs_image.sh" "$NTFS" "$WORK/ntfs-work" >"$WORK/ntfs.log" 2>&1; then
    "$TESSALY" --json partitions "$NTFS" | jq -c 'del(.devicePath)' >"$WORK/ntfs-partitions.json"
    compare "NTFS partitions" "$GOLDEN/ntfs-partitions.json" "$WORK/ntfs-partitions.json"
    "$TESSALY" --json --quiet ls "$NTFS" "#0" -r | jq -c "$MASK_ALL" >"$WORK/ntfs-ls.json"
    compare "NTFS ls -r" "$GOLDEN/ntfs-ls.json" "$WORK/ntfs-ls.json"
    "$TESSALY" --quiet save "$NTFS" "#0" --to "$WORK/ntfs-save" >/dev/null
    # big.bin is random on every run: compared with its source instead.
    saved_hashes "$WORK/ntfs-save" | grep -v '/big.bin$' >"$WORK/ntfs-save.md5"
    cmp -s "$WORK/ntfs-work/docs/big.bin" "$WORK/ntfs-save/Root/docs/big.bin" 2>/dev/null ||
      [ ! -e "$WORK/ntfs-work/docs/big.bin" ] || fail "NTFS big.bin saved differs from its source"
    compare "NTFS save" "$GOLDEN/ntfs-save.md5" "$WORK/ntfs-save.md5"
  else
    fail "NTFS image could not be made: $(tail -5 "$WORK/ntfs.log")"
  fi
else
  echo "NTFS part skipped: needs root, mkntfs, ntfs-3g and /dev/fuse"
fi
finish
