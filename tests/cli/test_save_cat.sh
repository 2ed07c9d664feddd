# `save`, `cat` and `freespace` on the sample image: saved bytes equal the
# files put in (live and deleted), `cat` writes exactly what `save` writes,
# same-name variants, skip, damaged names, exit statuses, outputs never
# overwritten, the source never written.
. "$2/tests/cli/lib.sh"
make_sample
remember_image

sha16() { sha256sum "$1" | cut -c1-16; }

# Everything of the FAT32 partition, both top folders.
expect_status 0 save "$IMG" '#0' --to "$WORK/all" --quiet
R="$WORK/all/Root"
expect_eq "hello.txt" 4d5e1a255e356c1b "$(sha16 "$R/hello.txt")"
expect_eq "readme.txt" 2bc2a13c8b4adda9 "$(sha16 "$R/docs/readme.txt")"
expect_eq "report-2024.txt" 75bcf0b6e288e461 "$(sha16 "$R/docs/report-2024.txt")"
expect_eq "photo.jpg" b7cca1d042c8d89a "$(sha16 "$R/photos/photo.jpg")"
grep -q '^saved ' "$WORK/stdout" || fail "save lists what it saved"
grep -q '^saved [0-9]* files' "$WORK/stdout" || fail "save prints a summary line"
# The deleted contiguous file, whole, under its repaired name ("?" became "#").
found=
for f in "$R"/docs/*; do [ "$(sha16 "$f")" = bfedce2c545a0ee5 ] && found=$f; done
[ -n "$found" ] || fail "deleted-big.bin saved whole"
# The modification time travels with the file.
expect_eq "mtime of hello.txt" "2024-03-01 10:20:30" "$(TZ=UTC date -r "$R/hello.txt" '+%Y-%m-%d %H:%M:%S')"

# cat writes exactly the bytes save writes, for every file of the tree.
"$TESSALY" --json ls "$IMG" '#0' -r --quiet > "$WORK/ls.json"
grep '"kind":"\(File\|DeletedFile\)"' "$WORK/ls.json" | sed 's/.*"path":"\([^"]*\)".*"id":\([0-9]*\).*/\2 \1/' > "$WORK/files"
[ -s "$WORK/files" ] || fail "ls lists files"
n=0
while read -r id path; do
  n=$((n + 1))
  set +e
  "$TESSALY" cat "$IMG" '#0' "$path" --id "$id" --quiet > "$WORK/cat.$n" 2>/dev/null
  "$TESSALY" save "$IMG" '#0' "$path" --id "$id" --to "$WORK/one.$n" --quiet > /dev/null 2>&1
  set -e
  saved=$(find "$WORK/one.$n" -type f | head -n 1)
  [ -n "$saved" ] || { fail "save $path (id $id) wrote nothing"; continue; }
  cmp -s "$saved" "$WORK/cat.$n" || fail "cat differs from save for $path (id $id)"
done < "$WORK/files"
[ "$n" -ge 8 ] || fail "cat/save compared only $n files"

# Same-name variants, then skip with one warning line.
expect_status 0 save "$IMG" '#0' Root/hello.txt --to "$WORK/same" --quiet
expect_status 0 save "$IMG" '#0' Root/hello.txt --to "$WORK/same" --quiet
[ -f "$WORK/same/hello#0.txt" ] || fail "second save makes hello#0.txt"
expect_status 0 save "$IMG" '#0' Root/hello.txt --to "$WORK/same" --skip-existing --quiet
grep -q '^skipped ' "$WORK/stdout" || fail "skip is listed"
expect_eq "one warning line" 1 "$(grep -c '^warning: ' "$WORK/stderr")"
[ ! -f "$WORK/same/hello#1.txt" ] || fail "skip writes nothing"

# A deleted short name begins with "?": without repair it is skipped by
# choice (listed as skipped, not a failure).
expect_status 0 save "$IMG" '#0' Root/docs --to "$WORK/norepair" --damaged-names skip --quiet
grep -q '^skipped ' "$WORK/stdout" || fail "the refused name is listed as skipped"
[ -f "$WORK/norepair/docs/readme.txt" ] || fail "the rest is still saved"

# Errors: PATH not found, cat of a folder, a bad option value.
expect_status 1 save "$IMG" '#0' Root/nothing --to "$WORK/x" --quiet
expect_stderr_has "PATH not found"
expect_status 1 cat "$IMG" '#0' Root/docs --quiet
expect_status 2 save "$IMG" '#0' --to "$WORK/x" --damaged-names maybe --quiet

# Free space: written once, never overwritten without --force.
expect_status 0 freespace "$IMG" '#1' --to "$WORK/free.bin" --quiet
[ -s "$WORK/free.bin" ] || fail "free space written"
expect_status 1 freespace "$IMG" '#1' --to "$WORK/free.bin" --quiet
expect_status 0 --force freespace "$IMG" '#1' --to "$WORK/free.bin" --keep-layout --quiet
expect_status 1 freespace "$IMG" '#1' --to "$IMG" --force --quiet

check_image_unchanged "save, cat and freespace"
finish
