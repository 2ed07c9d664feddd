#!/bin/sh
# Builds the image the listing and saving benchmarks share: an MBR disk with
# one NTFS partition at sector 2048 (made by mkntfs -p 2048 inside an sfdisk
# partition, filled through ntfs-3g over a loop device; needs root) holding
# FILES small files in folders of PER_DIR.
#
#   sh bench/make_ntfs_many_files.sh IMAGE [FILES] [PER_DIR]
#
# Defaults: 100000 files in folders of 1000. File i of folder d is
# "d<d>/file <i>.txt"; its size cycles through 40 B to about 6 KiB, so most
# files are resident in their MFT record and every fourth one has clusters
# of its own. The file's bytes start with its path, so a saved copy can be
# checked against its name (bench/many_files.py writes them and checks a saved
# copy).
set -eu

IMAGE=$1
FILES=${2:-100000}
PER_DIR=${3:-1000}
START=2048

for tool in sfdisk mkntfs ntfs-3g losetup mountpoint python3; do
  command -v $tool >/dev/null 2>&1 || { echo "missing tool: $tool" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-ntfs-bench.XXXXXX")
MNT=$WORK/mnt
mkdir "$MNT"
LOOP=
FUSE_PID=
cleanup() {
  if mountpoint -q "$MNT" 2>/dev/null; then umount "$MNT" || true; fi
  if [ -n "$FUSE_PID" ]; then wait "$FUSE_PID" 2>/dev/null || true; fi
  if [ -n "$LOOP" ]; then losetup -d "$LOOP" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# Room for one MFT record and on average 2 KiB of data per file, the index
# blocks of the folders, and 64 MiB for the file system's own files.
PART_BYTES=$(( (64 * 1024 * 1024 + FILES * 4096) / 1048576 * 1048576 ))
rm -f "$IMAGE"
truncate -s $((START * 512 + PART_BYTES + 1024 * 1024)) "$IMAGE"
printf 'start=%d, size=%d, type=7\n' $START $((PART_BYTES / 512)) | sfdisk -q "$IMAGE" >/dev/null
LOOP=$(losetup -f --show -o $((START * 512)) --sizelimit "$PART_BYTES" "$IMAGE")
# mkntfs warns that a loop device has no disk geometry: shown only on failure.
mkntfs -F -Q -q -p $START -L TessalyBench "$LOOP" >"$WORK/mkntfs.log" 2>&1 || { cat "$WORK/mkntfs.log" >&2; exit 1; }

# ntfs-3g in the foreground as a background job, so that the unmount can
# wait for it to finish writing.
ntfs-3g -o no_detach,big_writes "$LOOP" "$MNT" >/dev/null 2>&1 &
FUSE_PID=$!
i=0
while ! mountpoint -q "$MNT"; do
  i=$((i + 1))
  [ $i -lt 200 ] || { echo "ntfs-3g mount did not appear" >&2; exit 1; }
  sleep 0.05
done

python3 "$(dirname "$0")/many_files.py" write "$MNT" "$FILES" "$PER_DIR"

umount "$MNT"
wait "$FUSE_PID" || true
FUSE_PID=
losetup -d "$LOOP"
LOOP=
echo "made $IMAGE: $FILES files in folders of $PER_DIR, $((PART_BYTES / 1048576)) MiB partition at sector $START" >&2
