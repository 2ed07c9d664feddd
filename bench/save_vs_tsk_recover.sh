#!/bin/sh
# shellcheck disable=SC2154 # measure (bench_timing_lib.sh) sets best_* and rss_*
# Saving speed of the tessaly command line against peers, in one run:
#  1. every file of the many-small-files NTFS image (bench/ls_vs_fls.sh's)
#     saved by `tessaly --quiet save IMAGE '#0' --to OUT1` against
#     `tsk_recover -e -o 2048 IMAGE OUT2`, each into a fresh folder on the
#     same file system (OUT_ROOT, default /dev/shm);
#  2. one 1 GiB file of an NTFS image of its own read by
#     `tessaly --quiet cat BIG '#0' Root/big.bin` against
#     `dd if=BIG of=/dev/null bs=2M` of the same byte count, both to /dev/null.
#
#   [TESSALY=./build/tessaly] [FILES=100000] [PER_DIR=1000] [RUNS=3] \
#     [OUT_ROOT=/dev/shm] sh bench/save_vs_tsk_recover.sh [IMAGE [BIG-IMAGE]]
#
# Images given that exist are reused; images given that do not exist are
# made there and kept; images not given are made under TMPDIR (default /tmp)
# and removed afterwards. Making them needs root (loop device, ntfs-3g).
# NTFS_MANY_IMAGE and NTFS_BIG_IMAGE stand in for IMAGE and BIG-IMAGE;
# BIG_MIB (default 1024) sets the big file's size.
# Both images are read once into the page cache before timing. Prints the
# best wall time of RUNS runs and the peak resident memory of each command,
# the files each saved, and the ratios tessaly / peer, then one RESULT line
# per comparison (see bench/README.md). What each run saved is checked,
# untimed, against what the images were made with: every file with its
# bytes (tessaly and tsk_recover alike), and the big file's bytes; a
# difference makes the script fail.
set -eu

HERE=$(dirname "$(realpath "$0")")
# shellcheck source=bench/bench_timing_lib.sh
. "$HERE/bench_timing_lib.sh"
TESSALY=$(realpath "${TESSALY:-./build/tessaly}")
FILES=${FILES:-100000}
PER_DIR=${PER_DIR:-1000}
OUT_ROOT=${OUT_ROOT:-/dev/shm}
BIG_MIB=${BIG_MIB:-1024}
START=2048
[ -x "$TESSALY" ] || { echo "missing tessaly binary: $TESSALY (set TESSALY)" >&2; exit 1; }
require_tools tsk_recover dd bc cmp python3

OUT=$(mktemp -d "$OUT_ROOT/tessaly-save-bench.XXXXXX")
TEMP_FILES=
MNT=$OUT/mnt
LOOP=
FUSE_PID=
cleanup() {
  if mountpoint -q "$MNT" 2>/dev/null; then umount "$MNT" || true; fi
  if [ -n "$FUSE_PID" ]; then wait "$FUSE_PID" 2>/dev/null || true; fi
  if [ -n "$LOOP" ]; then losetup -d "$LOOP" 2>/dev/null || true; fi
  rm -rf "$OUT"
  for f in $TEMP_FILES; do rm -f "$f"; done
}
trap cleanup EXIT INT TERM

# temp_image KIND: sets $path to a new image path that is removed at exit.
temp_image() {
  path=$(mktemp "${TMPDIR:-/tmp}/tessaly-$1-bench.XXXXXX.img")
  rm -f "$path"
  TEMP_FILES="$TEMP_FILES $path"
}

if [ $# -ge 1 ]; then IMAGE=$1; elif [ -n "${NTFS_MANY_IMAGE:-}" ]; then IMAGE=$NTFS_MANY_IMAGE; else
  temp_image many
  IMAGE=$path
fi
if [ $# -ge 2 ]; then BIG=$2; elif [ -n "${NTFS_BIG_IMAGE:-}" ]; then BIG=$NTFS_BIG_IMAGE; else
  temp_image big
  BIG=$path
fi

# The data of the big file: a fast pattern, each MiB starting with its index
# (random bytes from /dev/urandom would cost seconds per GiB and say nothing
# more about the copy).
make_source() {
  python3 - "$1" "$BIG_MIB" <<'EOF'
import os, sys
block = os.urandom(1 << 20)
with open(sys.argv[1], "wb") as f:
    for i in range(int(sys.argv[2])):
        f.write(i.to_bytes(8, "little") + block[8:])
EOF
}

# make_big IMAGE SOURCE: an MBR disk with one NTFS partition at sector 2048
# holding SOURCE as Root/big.bin, written through ntfs-3g.
make_big() {
  require_tools sfdisk mkntfs ntfs-3g losetup mountpoint
  part=$(( (BIG_MIB + 64) * 1048576 ))
  truncate -s $((START * 512 + part + 1048576)) "$1"
  printf 'start=%d, size=%d, type=7\n' $START $((part / 512)) | sfdisk -q "$1" >/dev/null
  LOOP=$(losetup -f --show -o $((START * 512)) --sizelimit $part "$1")
  mkntfs -F -Q -q -p $START -L TessalyBig "$LOOP" >"$OUT/mkntfs.log" 2>&1 || { cat "$OUT/mkntfs.log" >&2; exit 1; }
  mkdir -p "$MNT"
  ntfs-3g -o no_detach,big_writes "$LOOP" "$MNT" >/dev/null 2>&1 &
  FUSE_PID=$!
  i=0
  while ! mountpoint -q "$MNT"; do
    i=$((i + 1))
    [ $i -lt 200 ] || { echo "ntfs-3g mount did not appear" >&2; exit 1; }
    sleep 0.05
  done
  cp "$2" "$MNT/big.bin"
  umount "$MNT"
  wait "$FUSE_PID" || true
  FUSE_PID=
  losetup -d "$LOOP"
  LOOP=
}

if [ ! -s "$IMAGE" ]; then
  sh "$HERE/make_ntfs_many_files.sh" "$IMAGE" "$FILES" "$PER_DIR"
fi
if [ ! -s "$BIG" ]; then
  make_source "$OUT/big.src"
  make_big "$BIG" "$OUT/big.src"
fi
sync
cat "$IMAGE" "$BIG" >/dev/null

# 1. Every file of the volume, each run into a fresh folder; the folders of
# the previous run are removed first, untimed.
fresh_outputs() {
  rm -rf "$OUT/tessaly" "$OUT/tsk"
  mkdir "$OUT/tessaly" "$OUT/tsk"
}
BEFORE_RUN=fresh_outputs
measure save "$TESSALY" --quiet save "$IMAGE" '#0' --to "$OUT/tessaly"
n_save=$(find "$OUT/tessaly" -type f | wc -l)
python3 "$HERE/many_files.py" check "$OUT/tessaly/Root" "$FILES" "$PER_DIR"
measure tsk tsk_recover -e -o $START "$IMAGE" "$OUT/tsk"
n_tsk=$(find "$OUT/tsk" -type f | wc -l)
python3 "$HERE/many_files.py" check "$OUT/tsk" "$FILES" "$PER_DIR"
# shellcheck disable=SC2034 # read by measure
BEFORE_RUN=
rm -rf "$OUT/tessaly" "$OUT/tsk"

# 2. The big file. Its saved bytes are checked once, untimed, against the
# source (or, for a reused image, against the pattern it was made with).
bytes=$((BIG_MIB * 1048576))
if [ -f "$OUT/big.src" ]; then
  "$TESSALY" --quiet cat "$BIG" '#0' Root/big.bin | cmp -s - "$OUT/big.src" ||
    { echo "tessaly cat: the big file's bytes differ from what was written" >&2; exit 1; }
  rm -f "$OUT/big.src"
else
  # A reused image: the pattern itself is checked (BIG_MIB pieces of 1 MiB,
  # each its index in 8 bytes and then the same bytes as the first).
  "$TESSALY" --quiet cat "$BIG" '#0' Root/big.bin | python3 -c '
import sys
mib, rest, n = 1 << 20, None, 0
while True:
    piece = sys.stdin.buffer.read(mib)
    if not piece:
        break
    if len(piece) != mib or int.from_bytes(piece[:8], "little") != n or (rest is not None and piece[8:] != rest):
        sys.exit("tessaly cat: MiB %d of the big file is not what was written" % n)
    rest, n = piece[8:], n + 1
if n != int(sys.argv[1]):
    sys.exit("tessaly cat gave %d MiB, not %s" % (n, sys.argv[1]))
' "$BIG_MIB"
fi
measure cat "$TESSALY" --quiet cat "$BIG" '#0' Root/big.bin
measure dd dd if="$BIG" of=/dev/null bs=2M count=$((BIG_MIB / 2)) status=none

mbs() { printf '%.0f' "$(echo "$bytes / 1000000 / $1" | bc -l)"; }
echo "image: $IMAGE ($(du -m --apparent-size "$IMAGE" | cut -f1) MiB); files saved: tessaly $n_save, tsk_recover $n_tsk; output under $OUT_ROOT; best of $RUNS"
printf '%-34s %9s %9s\n' command seconds peak_MiB
printf '%-34s %9.3f %9s\n' "tessaly save '#0'" "$best_save" "$(mib "$rss_save")"
printf '%-34s %9.3f %9s\n' "tsk_recover -e" "$best_tsk" "$(mib "$rss_tsk")"
printf '%-34s %9.3f %9s  %s MB/s\n' "tessaly cat (1 GiB file)" "$best_cat" "$(mib "$rss_cat")" "$(mbs "$best_cat")"
printf '%-34s %9.3f %9s  %s MB/s\n' "dd bs=2M of=/dev/null (1 GiB)" "$best_dd" "$(mib "$rss_dd")" "$(mbs "$best_dd")"
echo "ratio tessaly save / tsk_recover: $(ratio "$best_save" "$best_tsk")"
echo "ratio tessaly cat / dd: $(ratio "$best_cat" "$best_dd")"
# One row per comparison: work|ours|peer|ratio|goal (ratio = time / peer's time).
echo "RESULT save $FILES small files of an NTFS volume (tmpfs) vs tsk_recover -e|$(printf '%.3f' "$best_save") s, $(mib "$rss_save") MiB|$(printf '%.3f' "$best_tsk") s, $(mib "$rss_tsk") MiB|$(ratio "$best_save" "$best_tsk")|<= 0.6"
echo "RESULT cat a $BIG_MIB MiB NTFS file to /dev/null vs dd bs=2M|$(printf '%.3f' "$best_cat") s, $(mbs "$best_cat") MB/s|$(printf '%.3f' "$best_dd") s, $(mbs "$best_dd") MB/s|$(ratio "$best_cat" "$best_dd")|-"
