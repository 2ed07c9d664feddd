# Outputs never land on the device being read, never go through a link and
# never block on a FIFO; texts from the disk reach the terminal and the log
# without control characters. Loop devices and FUSE mounts need root.
. "$2/tests/cli/lib.sh"
export MTOOLS_SKIP_CHECK=1
LOOPS=
MOUNTS=
cleanup_all() {
  for m in $MOUNTS; do umount "$m" 2>/dev/null || true; done
  for l in $LOOPS; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup_all EXIT INT TERM

# A small FAT32 volume whose label and one file name hold ESC and BEL.
A="$WORK/a.img"
truncate -s 40M "$A"
mkfs.fat -F 32 -n LABEL "$A" >/dev/null 2>&1
echo hello >"$WORK/h.txt"
mmd -i "$A" ::docs
mcopy -i "$A" "$WORK/h.txt" ::docs/EVILNAME.TXT
mcopy -i "$A" "$WORK/h.txt" ::plain.txt
python3 - "$A" <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
bad = b'\x1b[31mX\x07    '
d[71:82] = bad                      # the boot sector's volume label
i = d.find(b'LABEL      \x08')       # the root's label entry
d[i:i + 11] = bad
i = d.find(b'EVILNAMETXT')
d[i:i + 11] = b'\x1b[2J\x07NAMTXT'
open(sys.argv[1], 'wb').write(d)
PY
IMG=$A
remember_image

has_controls() { LC_ALL=C grep -q "$(printf '[\033\007]')" "$1"; }

# Texts from the disk: "?" in text output, escaped in JSON, filtered in the log.
for cmd in "partitions $A" "info $A #0"; do
  # shellcheck disable=SC2086
  expect_status 0 $cmd
  has_controls "$WORK/stdout" && fail "$cmd prints control characters from the disk"
  grep -qF '?[31mX?' "$WORK/stdout" || fail "$cmd shows the label with ? for controls: $(cat "$WORK/stdout")"
done
expect_status 0 --json partitions "$A"
grep -qF '\u001b[31mX\u0007' "$WORK/stdout" || fail "JSON escapes the label's controls: $(cat "$WORK/stdout")"
expect_status 0 --log "$WORK/skip.log" save "$A" '#0' --to "$WORK/skip" --damaged-names skip --quiet
for f in "$WORK/stdout" "$WORK/stderr"; do
  has_controls "$f" && fail "save --damaged-names skip writes control characters to $(basename "$f")"
done
grep -qF '?[2J?NAM.TXT' "$WORK/stdout" || fail "the refused name is shown with ? for controls: $(cat "$WORK/stdout")"
iconv -f UTF-16 -t UTF-8 "$WORK/skip.log" >"$WORK/skip.log.txt"
has_controls "$WORK/skip.log.txt" && fail "the log file holds control characters"
grep -qF '?[2J?NAM.TXT' "$WORK/skip.log.txt" || fail "the log names the refused file"

# Links, FIFOs and the log file itself are never outputs.
echo keep >"$WORK/victim"
ln -s "$WORK/victim" "$WORK/link"
expect_status 1 --force --log "$WORK/link" info "$A"
expect_eq "file behind a --log link" keep "$(cat "$WORK/victim")"
mkfifo "$WORK/fifo"
set +e
timeout 60 "$TESSALY" --force --log "$WORK/fifo" info "$A" >/dev/null 2>&1
got=$?
set -e
expect_eq "--log onto a FIFO is refused at once" 1 "$got"
expect_status 2 --log "$WORK/same.bin" freespace "$A" '#0' --to "$WORK/same.bin" --force
expect_stderr_has "it is the --log file"
mkdir -p "$WORK/elsewhere" "$WORK/target" "$WORK/target2/Root"
ln -s "$WORK/elsewhere" "$WORK/target/Root"
ln -s "$WORK/elsewhere" "$WORK/target2/Root/docs"
for t in target target2; do
  expect_status 3 save "$A" '#0' --to "$WORK/$t" --quiet
  [ -z "$(ls -A "$WORK/elsewhere")" ] || fail "save into $t wrote through a link: $(ls -R "$WORK/elsewhere")"
done
[ -f "$WORK/target2/Root/plain.txt" ] || fail "save goes on past a linked folder"
check_image_unchanged "text, link and FIFO checks"

if [ "$(id -u)" -ne 0 ] || ! command -v losetup >/dev/null; then
  echo "loop device and FUSE checks skipped: need root"
  finish
  exit 0
fi

# A loop device backed by the image is the device, both ways.
L=$(losetup -f --show "$A")
LOOPS="$L"
expect_status 1 --force --log "$L" info "$A"
expect_status 1 --force --log "$A" info "$L"
expect_stderr_has "lies on the device being read"
expect_status 1 freespace "$L" '#0' --force --to "$A"
expect_stderr_has "lies on the device being read"
expect_status 1 freespace "$A" '#0' --force --to "$L"
check_image_unchanged "outputs onto its loop device"

# FUSE mounts of an image, with and without a loop device.
wait_mounted() {
  i=0
  while ! mountpoint -q "$1"; do
    i=$((i + 1)); [ $i -lt 400 ] || { fail "cannot mount $1"; return 1; }
    sleep 0.05
  done
}
if command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null && [ -e /dev/fuse ]; then
  N="$WORK/n.img"
  truncate -s 16M "$N"
  mkntfs -F -Q -q -p 2048 "$N" >/dev/null 2>&1
  mkdir "$WORK/nmnt"
  ntfs-3g -o no_detach "$N" "$WORK/nmnt" >/dev/null 2>&1 &
  MOUNTS="$WORK/nmnt"
  if wait_mounted "$WORK/nmnt"; then
    expect_status 1 save "$N" '#0' --to "$WORK/nmnt/saved" --quiet
    expect_stderr_has "lies on the device being read"
    expect_status 1 freespace "$N" '#0' --to "$WORK/nmnt/free.bin"
    expect_status 1 --log "$WORK/nmnt/log.txt" info "$N"
    [ -z "$(ls -A "$WORK/nmnt")" ] || fail "outputs written into the FUSE mount of the image: $(ls "$WORK/nmnt")"
    # Another image's files may go there.
    expect_status 0 --log "$WORK/nmnt/a.log" info "$A"
    umount "$WORK/nmnt"
  fi
  wait || true
fi
if command -v mount.exfat-fuse >/dev/null && command -v mkfs.exfat >/dev/null && [ -e /dev/fuse ]; then
  E="$WORK/e.img"
  truncate -s 16M "$E"
  mkfs.exfat "$E" >/dev/null 2>&1
  LE=$(losetup -f --show "$E")
  LOOPS="$LOOPS $LE"
  mkdir "$WORK/emnt"
  mount.exfat-fuse -d "$LE" "$WORK/emnt" >/dev/null 2>&1 &
  MOUNTS="$MOUNTS $WORK/emnt"
  if wait_mounted "$WORK/emnt"; then
    expect_status 1 --log "$WORK/emnt/log.txt" info "$E"
    expect_status 1 save "$E" '#0' --to "$WORK/emnt/saved" --quiet
    expect_stderr_has "lies on the device being read"
    [ -z "$(ls -A "$WORK/emnt")" ] || fail "outputs written into the FUSE mount over a loop device: $(ls "$WORK/emnt")"
    umount "$WORK/emnt"
  fi
  wait || true
fi
finish
