# Image copies of a failing disk: a loop device over a FUSE file whose
# chosen ranges fail with EIO (tests/fixtures/failing_disk.py). The copy
# loses no more than GNU ddrescue does, writes a mapfile ddrescue resumes
# from, resumes from ours and from ddrescue's, and a read that hangs past
# --read-timeout is given up. Needs root, /dev/fuse, losetup and
# python3-fusepy; the ddrescue parts need gddrescue.
. "$2/tests/cli/lib.sh"
PY=/usr/bin/python3
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (loop devices)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v losetup >/dev/null 2>&1 || skip "no losetup"
"$PY" -c 'import fusepy' 2>/dev/null || skip "no python3-fusepy"

MiB=1048576
FUSE_PIDS=""
LOOPS=""
cleanup() {
  for l in $LOOPS; do losetup -d "$l" 2>/dev/null || true; done
  for m in "$WORK"/mnt*; do [ -d "$m" ] && { fusermount3 -u "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; }; done
  for p in $FUSE_PIDS; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# serve NAME IMAGE ARGS...: mounts the failing file at $WORK/mntNAME/disk.
serve() {
  name=$1 image=$2; shift 2
  mkdir -p "$WORK/mnt$name"
  "$PY" "$SRC/tests/fixtures/failing_disk.py" "$image" "$WORK/mnt$name" "$@" 2>"$WORK/fuse$name.err" &
  FUSE_PIDS="$FUSE_PIDS $!"
  for _ in $(seq 50); do [ -e "$WORK/mnt$name/disk" ] && return 0; sleep 0.1; done
  skip "the FUSE file did not appear: $(cat "$WORK/fuse$name.err")"
}
# loop FILE: a read-only loop device over FILE, in $DEV.
loop() {
  DEV=$(losetup -f --show -r "$1" 2>/dev/null) || skip "no free loop device"
  LOOPS="$LOOPS $DEV"
}

head -c $((16 * MiB)) /dev/urandom > "$WORK/src.bin"
# Two bad ranges of 4 KiB and 8 KiB.
BAD="$((4 * MiB + 8192))+4096,$((9 * MiB))+8192"
serve bad "$WORK/src.bin" --bad "$BAD"
loop "$WORK/mntbad/disk"
BADDEV=$DEV

# same_but_bad IMAGE MAP: IMAGE holds the source's bytes everywhere but in
# the areas MAP lists as bad ('-'), and all of MAP is tried ('+' or '-').
same_but_bad() {
  "$PY" - "$WORK/src.bin" "$1" "$2" <<'PYEOF' || fail "$1 differs from the source outside the bad areas of $2"
import sys
src, img = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
areas = [l.split() for l in open(sys.argv[3]) if not l.startswith("#")][1:]
ok = len(src) == len(img)
for pos, size, status in areas:
    a, b = int(pos, 0), int(pos, 0) + int(size, 0)
    ok = ok and status in "+-" and (status == "-" or src[a:b] == img[a:b])
sys.exit(0 if ok else 1)
PYEOF
}
# bad_bytes MAP: the bytes a mapfile lists as bad ('-').
bad_bytes() {
  n=0
  for size in $(grep -v '^#' "$1" | awk 'NF == 3 && $3 == "-" { print $2 }'); do n=$((n + size)); done
  echo $n
}
set +e
"$TESSALY" --quiet backup "$BADDEV" --to "$WORK/ours.img" --mapfile "$WORK/ours.map" >"$WORK/out" 2>"$WORK/err"
status=$?
set -e
expect_eq "copy of a failing disk: exit" 3 "$status"
grep -qF "读取设备失败: $BADDEV," "$WORK/err" || fail "no read failure logged: $(cat "$WORK/err")"
grep -qF "written as zeros" "$WORK/err" || fail "no unreadable range logged: $(cat "$WORK/err")"
expect_eq "image size" $((16 * MiB)) "$(stat -c %s "$WORK/ours.img")"
# Only bytes inside the bad ranges' sectors are lost, and the map says which.
ours_lost=$(bad_bytes "$WORK/ours.map")
[ "$ours_lost" -ge $((4096 + 8192)) ] || fail "the map lists $ours_lost bad bytes"
same_but_bad "$WORK/ours.img" "$WORK/ours.map"
grep -q '^0x[0-9A-F]*     +               ' "$WORK/ours.map" || fail "current position line: $(cat "$WORK/ours.map")"

# A resumed finished copy reads nothing again and keeps the image.
cp "$WORK/ours.img" "$WORK/ours.before"
set +e; "$TESSALY" --quiet backup "$BADDEV" --to "$WORK/ours.img" --mapfile "$WORK/ours.map" >/dev/null 2>"$WORK/err2"; set -e
cmp -s "$WORK/ours.img" "$WORK/ours.before" || fail "a resumed finished copy changed the image"
grep -qF "读取设备失败" "$WORK/err2" && fail "a finished copy read bad areas again"

# A mapfile of another size is refused with one line.
printf '0x0 + 1\n0x0 0x100000 +\n' > "$WORK/small.map"
expect_status 1 backup "$BADDEV" --to "$WORK/x.img" --mapfile "$WORK/small.map"
expect_eq "refusal lines" 1 "$(wc -l < "$WORK/stderr")"
expect_stderr_has "is for a source of 1048576 bytes"

if command -v ddrescue >/dev/null 2>&1; then
  # No more bytes lost than ddrescue loses on the same device.
  ddrescue -q -f "$BADDEV" "$WORK/dd.img" "$WORK/dd.map" 2>/dev/null || true
  dd_lost=$(bad_bytes "$WORK/dd.map")
  [ "$ours_lost" -le "$dd_lost" ] || fail "lost $ours_lost bytes where ddrescue lost $dd_lost"

  # Stopped copies: a slow device (every read waits), each copy interrupted
  # part way, then resumed on the failing device by the other program.
  serve slow "$WORK/src.bin" --delay 0.05
  loop "$WORK/mntslow/disk"
  SLOWDEV=$DEV
  set +e
  timeout -s INT 1 "$TESSALY" --quiet backup "$SLOWDEV" --to "$WORK/a.img" --mapfile "$WORK/a.map" >/dev/null 2>&1
  timeout -s INT 1 ddrescue -q -f "$SLOWDEV" "$WORK/b.img" "$WORK/b.map" >/dev/null 2>&1
  set -e
  grep -q '  ?$' "$WORK/a.map" || echo "note: our copy finished before it was stopped"
  # ddrescue finishes ours; we finish ddrescue's.
  ddrescue -q -f "$BADDEV" "$WORK/a.img" "$WORK/a.map" >/dev/null 2>&1 || true
  set +e; "$TESSALY" --quiet backup "$BADDEV" --to "$WORK/b.img" --mapfile "$WORK/b.map" >/dev/null 2>"$WORK/err3"; set -e
  grep -qF "is for a source" "$WORK/err3" && fail "ddrescue's mapfile refused: $(cat "$WORK/err3")"
  # Bad areas differ in size between the programs; elsewhere both images
  # are the source.
  same_but_bad "$WORK/a.img" "$WORK/a.map"
  same_but_bad "$WORK/b.img" "$WORK/b.map"
else
  echo "ddrescue parts skipped: no ddrescue (apt-get install gddrescue)"
fi

# A read that hangs: the slow range of a FUSE file waits 4 s per read;
# with --read-timeout 0.3 it is given up and the rest is copied.
head -c $((4 * MiB)) /dev/urandom > "$WORK/small.bin"
serve hang "$WORK/small.bin" --slow "$((2 * MiB))+4096" --delay 4
start=$(date +%s)
set +e
"$TESSALY" --quiet backup "$WORK/mnthang/disk" --to "$WORK/hang.img" --read-timeout 0.3 --mapfile "$WORK/hang.map" >/dev/null 2>"$WORK/err4"
status=$?
set -e
took=$(( $(date +%s) - start ))
expect_eq "hanging reads: exit" 3 "$status"
[ "$took" -lt 30 ] || fail "the copy waited for the hanging reads ($took s)"
grep -q '  +$' "$WORK/hang.map" || fail "nothing read: $(cat "$WORK/hang.map")"
finish
