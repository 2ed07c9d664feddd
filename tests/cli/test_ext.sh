# ext2, ext3 and ext4 volumes as mke2fs writes them from a folder, in the
# variants that change how they are read (block sizes, block maps and extent
# trees, 64-bit descriptors, metadata checksums, inline data, hashed
# directories): the listing matches The Sleuth Kit's, the saved files match
# the files copied in, with their times; a volume the kernel deleted files
# from gives them back through the journal.
. "$2/tests/cli/lib.sh"
set -f
export LC_ALL=C.UTF-8
for tool in mke2fs e2fsck dumpe2fs jq; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool missing"; exit 0; }
done
sha() { sha256sum "$1" | cut -d' ' -f1; }

# The folder every volume is made from.
T="$WORK/tree"
mkdir -p "$T/docs/deep/a/b" "$T/many"
printf 'hello ext\n' > "$T/hello.txt"
head -c 300000 /dev/urandom > "$T/docs/report.bin"  # past the double-indirect mark at 1 KiB blocks
head -c 5000 /dev/urandom > "$T/docs/deep/a/b/five.bin"
printf 'tiny' > "$T/tiny.txt"
# A sparse file: data at 1 MiB and at its last 4 KiB, holes between.
truncate -s 3M "$T/sparse.bin"
head -c 4096 /dev/urandom | dd of="$T/sparse.bin" bs=4096 seek=256 conv=notrunc status=none
head -c 4096 /dev/urandom | dd of="$T/sparse.bin" bs=4096 seek=767 conv=notrunc status=none
ln "$T/hello.txt" "$T/docs/hello-link.txt"
ln -s hello.txt "$T/short-link"
ln -s "docs/deep/a/b/a-target-name-long-enough-to-need-a-block-of-its-own.bin" "$T/long-link"
printf 'latin-1 name\n' > "$T/$(printf 'caf\351.txt')"
i=0
while [ $i -lt 150 ]; do printf 'file %d\n' $i > "$T/many/entry-with-a-longish-name-$i.txt"; i=$((i + 1)); done
touch -d '2021-06-05 04:03:02.123456789 UTC' "$T/hello.txt"

# What a save gives back: the files, each symlink as a file holding its
# target's text, the name that is not UTF-8 with "#" for its odd byte, and
# the volume's own lost+found.
E="$WORK/expected"
cp -r "$T" "$E"
for link in short-link long-link; do
  target=$(readlink "$T/$link")
  rm "$E/$link"
  printf '%s' "$target" > "$E/$link"
done
mv "$E/$(printf 'caf\351.txt')" "$E/caf#.txt"
mkdir "$E/lost+found"

check_volume() {  # NAME MKE2FS-ARGS...
  name=$1
  shift
  img="$WORK/$name.img"
  rm -f "$img"
  mke2fs -q -F "$@" -d "$T" "$img" 16M >/dev/null 2>&1 || { fail "$name: mke2fs $*"; return; }
  # Hashed directories, as a kernel-grown folder has them.
  e2fsck -fyD "$img" >/dev/null 2>&1 || true
  IMG=$img
  remember_image
  expect_status 0 --json partitions "$img"
  fs=$(jq -r '.fsName' "$WORK/stdout")
  expect_status 0 --json --quiet ls "$img" '#0' -r
  jq -r 'select(.kind == "File" or .kind == "Directory") | .path' "$WORK/stdout" | sed -n 's|^Root/||p' | sort > "$WORK/ours"
  if command -v fls >/dev/null 2>&1; then
    fls -r -p -u "$img" | sed 's/^[^:]*:\t//' | grep -v '^\$OrphanFiles' | sort > "$WORK/theirs"
    # Names that are not UTF-8 are shown with a replacement character here.
    grep -av 'caf' "$WORK/theirs" > "$WORK/theirs.utf8" || true
    grep -av 'caf' "$WORK/ours" > "$WORK/ours.utf8" || true
    diff "$WORK/theirs.utf8" "$WORK/ours.utf8" > "$WORK/diff" ||
      fail "$name ($fs): listing differs from fls: $(head -5 "$WORK/diff")"
  fi
  expect_eq "$name: hard link listed once per name" "2" "$(grep -ac 'hello' "$WORK/ours" | tr -d ' ')"
  expect_status 0 save "$img" '#0' Root --to "$WORK/out-$name" --quiet
  diff -r "$E" "$WORK/out-$name/Root" > "$WORK/diff" 2>&1 || fail "$name ($fs): saved files differ: $(head -5 "$WORK/diff")"
  expect_eq "$name: modification time kept" "$(stat -c %Y "$T/hello.txt")" "$(stat -c %Y "$WORK/out-$name/Root/hello.txt")"
  expect_status 0 cat "$img" '#0' Root/docs/deep/a/b/five.bin
  expect_eq "$name: cat" "$(sha "$T/docs/deep/a/b/five.bin")" "$(sha "$WORK/stdout")"
  # Free space: every block the block bitmaps leave free.
  expect_status 0 --quiet freespace "$img" '#0' --to "$WORK/free-$name"
  free=$(dumpe2fs -h "$img" 2>/dev/null | sed -n 's/^Free blocks: *//p')
  bs=$(dumpe2fs -h "$img" 2>/dev/null | sed -n 's/^Block size: *//p')
  expect_eq "$name: free space" "$((free * bs))" "$(stat -c %s "$WORK/free-$name")"
  check_image_unchanged "$name"
}

check_volume ext2-1k -t ext2 -b 1024
check_volume ext3-4k -t ext3 -b 4096
check_volume ext4 -t ext4
check_volume ext4-1k-inline -t ext4 -b 1024 -O inline_data
check_volume ext4-plain -t ext4 -O ^64bit,^metadata_csum,^flex_bg
check_volume ext4-64k -t ext4 -b 65536

# --- files deleted by the kernel ----------------------------------------------
# Linux clears a deleted file's extents and wipes its name in place; the
# journal keeps the inode and directory blocks from before. Each deletion
# follows a sync, so the files' live inodes were committed to the journal.
kernel_deletions() {  # NAME MKE2FS-ARGS...
  name=$1
  shift
  img="$WORK/$name.img"
  mnt="$WORK/mnt-$name"
  mkdir -p "$mnt"
  mke2fs -q -F "$@" "$img" 8M >/dev/null 2>&1 || { fail "$name: mke2fs"; return 1; }
  mount -o loop "$img" "$mnt" 2>/dev/null || return 2
  mkdir -p "$mnt/keep" "$mnt/gone"
  cp "$T/hello.txt" "$mnt/keep/"
  cp "$T/docs/report.bin" "$mnt/keep/report.bin"
  cp "$T/docs/deep/a/b/five.bin" "$mnt/gone/five.bin"
  printf 'short lived\n' > "$mnt/gone/note.txt"
  sync
  rm "$mnt/keep/report.bin"
  rm -r "$mnt/gone"
  sync
  umount "$mnt"
  expect_status 0 --json --quiet ls "$img" '#0' -r --no-normal
  deleted=$(jq -r 'select(.kind == "DeletedFile") | [.path, .size] | @tsv' "$WORK/stdout" | sort)
  expect_eq "$name: deleted files listed with their names" \
    "$(printf 'Root/gone/five.bin\t5000\nRoot/gone/note.txt\t12\nRoot/keep/report.bin\t300000')" "$deleted"
  expect_status 0 save "$img" '#0' Root --no-normal --to "$WORK/del-$name" --quiet
  expect_eq "$name: deleted file saved" "$(sha "$T/docs/report.bin")" "$(sha "$WORK/del-$name/Root/keep/report.bin" 2>/dev/null)"
  expect_eq "$name: file of a deleted folder saved" "$(sha "$T/docs/deep/a/b/five.bin")" \
    "$(sha "$WORK/del-$name/Root/gone/five.bin" 2>/dev/null)"
  return 0
}
if [ "$(id -u)" = 0 ] && command -v mount >/dev/null 2>&1; then
  for variant in "ext4-del -t ext4" "ext3-del -t ext3 -b 1024"; do
    set -- $variant
    status=0
    kernel_deletions "$@" || status=$?
    [ $status = 2 ] && { echo "kernel deletions skipped: the image cannot be loop-mounted here"; break; }
  done
else
  echo "kernel deletions skipped: mounting needs root"
fi

finish
