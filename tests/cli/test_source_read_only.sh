# Every command run against an image that cannot be written (file mode 0444
# and, as root, a read-only bind mount): afterwards its bytes and its
# modification time are what they were, and the image was never even opened
# for writing (the open calls seen by strace, when it is installed).
. "$2/tests/cli/lib.sh"
set -f
make_sample
MOUNTED=
cleanup_ro() {
  [ -z "$MOUNTED" ] || umount "$MOUNTED" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup_ro EXIT INT TERM
chmod 0444 "$IMG"
if [ "$(id -u)" -eq 0 ] && mkdir "$WORK/ro" && mount --bind "$WORK" "$WORK/ro" 2>/dev/null; then
  MOUNTED="$WORK/ro"
  if mount -o remount,bind,ro "$WORK/ro" 2>/dev/null; then
    IMG="$WORK/ro/sample.img"
  else
    echo "read-only bind mount not possible here: file mode only"
  fi
fi
remember_image
OUT="$WORK/out"
mkdir "$OUT"

TRACE=
READS=0
command -v strace >/dev/null && TRACE=yes
n=0
# run STATUS... -- ARGS: runs one command, under strace when there is one.
run() {
  want=$1
  shift
  n=$((n + 1))
  if [ -n "$TRACE" ]; then
    set +e
    # LeakSanitizer cannot run under ptrace: the sanitizer build runs without it here.
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
      strace -f -qq -e trace=open,openat,creat,truncate -o "$OUT/trace.$n" "$TESSALY" --quiet "$@" >"$WORK/stdout" 2>"$WORK/stderr"
    got=$?
    set -e
    # Any open of the image with write access, creation or truncation.
    if grep -F 'sample.img"' "$OUT/trace.$n" | grep -qE 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|creat\(|truncate\('; then
      fail "tessaly $* opened the image for writing: $(grep -F 'sample.img"' "$OUT/trace.$n" | head -3)"
    fi
    grep -qF 'sample.img", O_RDONLY' "$OUT/trace.$n" && READS=$((READS + 1))
    [ "$got" = "$want" ] || fail "tessaly $*: exit $got, expected $want ($(head -c 300 "$WORK/stderr"))"
  else
    expect_status "$want" --quiet "$@"
  fi
}

run 0 partitions "$IMG"
run 0 info "$IMG"
run 0 info "$IMG" '#0'
run 0 hex "$IMG" '#0' --length 64
for p in 0 1 2; do
  run 0 ls "$IMG" "#$p" -r
  run 0 save "$IMG" "#$p" --to "$OUT/save-$p"
  run 0 freespace "$IMG" "#$p" --to "$OUT/free-$p.bin"
done
run 0 cat "$IMG" '#0' Root/hello.txt
run 0 --log "$OUT/scan.log" scan "$IMG" --length 8388608 --save-info "$OUT/scan.tsscn"
run 0 quickscan "$IMG"
run 0 carve "$IMG" '#0'
run 0 save-scan-info "$IMG" "$OUT/state.tsscn"
run 0 --scan-info "$OUT/state.tsscn" partitions "$IMG"
run 0 backup "$IMG" --to "$OUT/copy.img" --start 0 --size 4194304
run 0 --region 1048576:1048576 partitions "$IMG"
run 1 verify "$IMG"  # a flat image stores no hash to compare with
# An output named as the image itself is refused, --force or not.
run 1 freespace "$IMG" '#0' --to "$IMG" --force
run 1 --force --log "$IMG" info "$IMG"
check_image_unchanged "every command"
[ -z "$TRACE" ] || [ "$READS" -ge 15 ] || fail "the traces show the image read by only $READS commands"
finish
