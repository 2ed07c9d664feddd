#!/bin/sh
# Image copy of a failing disk: `tessaly backup --mapfile` against GNU
# ddrescue (default settings) on the same failing block device, a loop device
# over a FUSE file (tests/fixtures/failing_disk.py) whose chosen ranges fail
# with EIO, as a dying disk's sectors do. Each copy gets a fresh FUSE file
# (no page cache shared between them) and is run once: the reads of bad
# sectors, not the cache, decide the time.
#
#   sh bench/backup_vs_ddrescue.sh [PATH-TO-tessaly [WORK-DIR]]
#
# Prints three RESULT rows (see bench/README.md): the copy's time against
# ddrescue's (goal <= 1.1), the source bytes lost (goal <= ddrescue's) and
# the reads of bad areas the device served (goal <= ddrescue's). Both images
# are checked against the source outside the areas each mapfile lists as bad;
# a difference fails the script. BACKUP_MIB sets the source's size (default
# 256; 64 in a quick run). Needs root, /dev/fuse, losetup, python3-fusepy
# and gddrescue.
set -eu

TESSALY=$(realpath "${1:-${TESSALY:-./build/tessaly}}")
WORK=${2:-${TMPDIR:-/tmp}}
HERE=$(dirname "$(realpath "$0")")
ROOT=$(dirname "$HERE")
if [ "${QUICK:-0}" = 1 ]; then : "${BACKUP_MIB:=64}"; else : "${BACKUP_MIB:=256}"; fi
MiB=1048576
PY=/usr/bin/python3

[ "$(id -u)" -eq 0 ] || { echo "needs root (loop devices)" >&2; exit 1; }
[ -c /dev/fuse ] || { echo "no /dev/fuse" >&2; exit 1; }
command -v ddrescue >/dev/null 2>&1 || { echo "missing ddrescue (apt-get install gddrescue)" >&2; exit 1; }
"$PY" -c 'import fusepy' 2>/dev/null || { echo "missing python3-fusepy" >&2; exit 1; }

DIR=$(mktemp -d "$WORK/tessaly-rescue-bench.XXXXXX")
LOOP=
FUSE_PID=
detach() {
  if [ -n "$LOOP" ]; then losetup -d "$LOOP" 2>/dev/null || true; LOOP=; fi
  if mountpoint -q "$DIR/mnt" 2>/dev/null; then fusermount3 -u "$DIR/mnt" 2>/dev/null || umount -l "$DIR/mnt" || true; fi
  if [ -n "$FUSE_PID" ]; then wait "$FUSE_PID" 2>/dev/null || true; FUSE_PID=; fi
}
trap 'detach; rm -rf "$DIR"' EXIT INT TERM
mkdir -p "$DIR/mnt"

head -c $((BACKUP_MIB * MiB)) /dev/urandom >"$DIR/src.bin"
# Bad areas of a few sizes spread over the disk: one sector's worth of 4 KiB,
# 8 KiB, 64 KiB, and one of 1 MiB (a scratch across tracks).
BAD="$((BACKUP_MIB * MiB / 8 + 8192))+4096,$((BACKUP_MIB * MiB / 3))+8192"
BAD="$BAD,$((BACKUP_MIB * MiB / 2 + 12288))+65536,$((BACKUP_MIB * MiB * 3 / 4))+$MiB"

# attach COUNT-FILE: a fresh failing file and a read-only loop device over
# it, in $LOOP; the FUSE process writes its read counts to COUNT-FILE at exit.
attach() {
  "$PY" "$ROOT/tests/fixtures/failing_disk.py" "$DIR/src.bin" "$DIR/mnt" --bad "$BAD" --count "$1" \
    2>"$DIR/fuse.err" &
  FUSE_PID=$!
  for _ in $(seq 50); do [ -e "$DIR/mnt/disk" ] && break; sleep 0.1; done
  [ -e "$DIR/mnt/disk" ] || { echo "the FUSE file did not appear: $(cat "$DIR/fuse.err")" >&2; exit 1; }
  LOOP=$(losetup -f --show -r "$DIR/mnt/disk")
}
# seconds CMD...: runs CMD once and prints its wall time.
seconds() {
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
# lost MAP: the bytes a mapfile lists as not rescued (any status but '+').
lost() {
  "$PY" -c 'import sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip() and not l.startswith("#")][1:]
print(sum(int(r[1], 0) for r in rows if r[2] != "+"))' "$1"
}
bad_reads() { sed -n 's/^bad_reads //p' "$1"; }
# same_but_lost IMAGE MAP: the image holds the source's bytes outside what MAP lists as lost.
same_but_lost() {
  "$PY" - "$DIR/src.bin" "$1" "$2" <<'PYEOF' || { echo "$1 differs from the source outside its lost areas" >&2; exit 1; }
import sys
src, img = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
areas = [l.split() for l in open(sys.argv[3]) if l.strip() and not l.startswith("#")][1:]
ok = len(src) == len(img)
for pos, size, status in (a[:3] for a in areas):
    a, b = int(pos, 0), int(pos, 0) + int(size, 0)
    ok = ok and (status != "+" or src[a:b] == img[a:b])
sys.exit(0 if ok else 1)
PYEOF
}

attach "$DIR/ours.count"
ours=$(seconds "$TESSALY" --quiet backup "$LOOP" --to "$DIR/ours.img" --mapfile "$DIR/ours.map")
detach
attach "$DIR/dd.count"
peer=$(seconds ddrescue -q -f "$LOOP" "$DIR/dd.img" "$DIR/dd.map")
detach

same_but_lost "$DIR/ours.img" "$DIR/ours.map"
same_but_lost "$DIR/dd.img" "$DIR/dd.map"
ours_lost=$(lost "$DIR/ours.map") peer_lost=$(lost "$DIR/dd.map")
ours_bad=$(bad_reads "$DIR/ours.count") peer_bad=$(bad_reads "$DIR/dd.count")
ratio() { if [ "$(echo "$2 > 0" | bc -l)" = 1 ]; then printf '%.2f' "$(echo "$1 / $2" | bc -l)"; else echo -; fi; }
printf 'copy of a %d MiB failing disk: tessaly %.2f s, ddrescue %.2f s\n' "$BACKUP_MIB" "$ours" "$peer"
echo "bytes lost: tessaly $ours_lost, ddrescue $peer_lost; reads of bad areas: tessaly $ours_bad, ddrescue $peer_bad"
printf 'RESULT backup of a %d MiB failing disk (4 bad areas), s|%.2f|%.2f|%s|<= 1.1\n' "$BACKUP_MIB" "$ours" "$peer" \
  "$(ratio "$ours" "$peer")"
echo "RESULT bytes of the failing disk lost|$ours_lost|$peer_lost|$(ratio "$ours_lost" "$peer_lost")|<= 1"
echo "RESULT reads of its bad areas|$ours_bad|$peer_bad|$(ratio "$ours_bad" "$peer_bad")|<= 1"
