# Every file a command reads is refused as an output, whether or not the
# device opens: the segments of an EWF set (ewfacquire) with a damaged one,
# the backing file of a QCOW2 child (qemu-img) with a damaged header, the
# pieces of a split raw image with one missing, the
# RAID layout and members, the scan information file loaded. A FIFO put
# where a segment or an extent belongs fails the command at once, and an
# output that was asked for and not written fails it too.
. "$2/tests/cli/lib.sh"
for tool in qemu-img ewfacquire; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
make_sample

# Runs tessaly with a time limit: a command that waits on a FIFO fails the
# check instead of hanging the suite. Its exit status goes to $WORK/status.
run_bounded() {
  set +e
  timeout 60 "$TESSALY" "$@" >"$WORK/stdout" 2>"$WORK/stderr"
  echo $? >"$WORK/status"
  set -e
}
# refused WHAT FILE COMMAND...: the command fails and FILE keeps its bytes.
refused() {
  what=$1 file=$2
  shift 2
  before=$(fingerprint "$file")
  run_bounded "$@"
  [ "$(cat "$WORK/status")" != 0 ] || fail "$what: exit 0"
  [ "$(cat "$WORK/status")" != 124 ] || fail "$what: still running after 60 s"
  expect_eq "$what leaves $(basename "$file") as it was" "$before" "$(fingerprint "$file")"
}

# An EWF set of three segments; the second's signature damaged so that the
# set does not open, the first and third whole.
mkdir "$WORK/ewf"
head -c 2621440 /dev/urandom >"$WORK/flat.img"
ewfacquire -u -q -t "$WORK/ewf/s" -S 1048576 -c none "$WORK/flat.img" </dev/null >/dev/null 2>&1 || fail "ewfacquire"
[ -f "$WORK/ewf/s.E03" ] || fail "the EWF copy spans three segments: $(ls "$WORK/ewf")"
cp -r "$WORK/ewf" "$WORK/ewf-damaged"
D=$WORK/ewf-damaged
dd if=/dev/zero of="$D/s.E02" bs=1 count=8 conv=notrunc 2>/dev/null
run_bounded partitions "$D/s.E01"
[ "$(cat "$WORK/status")" = 1 ] || fail "the damaged set does not open: exit $(cat "$WORK/status")"
refused "--log onto a damaged set's segment" "$D/s.E02" --force --log "$D/s.E02" partitions "$D/s.E01"
refused "--log onto a damaged set's last segment" "$D/s.E03" --force --log "$D/s.E03" info "$D/s.E01"

# A QCOW2 child whose backing file's header is damaged.
mkdir "$WORK/qcow"
qemu-img convert -q -f raw -O qcow2 "$IMG" "$WORK/qcow/base.qcow2"
(cd "$WORK/qcow" && qemu-img create -q -f qcow2 -b base.qcow2 -F qcow2 child.qcow2) || fail "qemu-img child"
cp -r "$WORK/qcow" "$WORK/qcow-damaged"
Q=$WORK/qcow-damaged
dd if=/dev/zero of="$Q/base.qcow2" bs=1 count=4 conv=notrunc 2>/dev/null
refused "--log onto the damaged backing file" "$Q/base.qcow2" --force --log "$Q/base.qcow2" partitions "$Q/child.qcow2"
refused "scan --save-info onto the backing file" "$Q/base.qcow2" --force scan "$Q/child.qcow2" --save-info "$Q/base.qcow2"

# A split raw image (`split`) whose second piece is missing: the set does
# not open, and the pieces beside the first are still the user's image.
mkdir "$WORK/split"
split -b 1000000 -a 3 --numeric-suffixes=1 "$IMG" "$WORK/split/disk."
rm "$WORK/split/disk.002"
run_bounded partitions "$WORK/split/disk.001"
[ "$(cat "$WORK/status")" = 1 ] || fail "the split set with a piece missing does not open: exit $(cat "$WORK/status")"
refused "--log onto a piece past the missing one" "$WORK/split/disk.003" --force --log "$WORK/split/disk.003" \
  partitions "$WORK/split/disk.001"

# backup copies a container file byte for byte, but never onto the other
# files of its set, nor through a link to one.
E=$WORK/ewf
refused "backup onto another segment" "$E/s.E02" --force backup "$E/s.E01" --to "$E/s.E02" --quiet
refused "backup onto the backing file" "$WORK/qcow/base.qcow2" --force backup "$WORK/qcow/child.qcow2" \
  --to "$WORK/qcow/base.qcow2" --quiet
ln -s "$E/s.E03" "$WORK/link-to-E03"
refused "backup --existing through a link to a segment" "$E/s.E03" backup "$E/s.E01" --existing \
  --to "$WORK/link-to-E03" --size 4096 --quiet
# ... while a copy of the whole set elsewhere reads back as the same disk.
mkdir "$WORK/copy"
for f in "$E"/s.E0*; do
  "$TESSALY" backup "$f" --to "$WORK/copy/$(basename "$f")" --quiet >/dev/null || fail "backup of $f"
done
"$TESSALY" backup --device "$WORK/copy/s.E01" --to "$WORK/copy.img" --quiet >/dev/null || fail "backup --device of the copy"
cmp -s "$WORK/flat.img" "$WORK/copy.img" || fail "the copied set holds the same disk"

# The RAID layout, its members and a loaded scan information file are read.
"$TESSALY" raid-layout --members 2 --type RAID0 --rotation ls --block 64K --out "$WORK/layout.tsd" >/dev/null ||
  fail "raid-layout"
head -c 1048576 /dev/zero >"$WORK/m0"
head -c 1048576 /dev/zero >"$WORK/m1"
R="--raid-layout $WORK/layout.tsd --raid-member $WORK/m0 --raid-member $WORK/m1"
# shellcheck disable=SC2086
{
  refused "--log onto the layout" "$WORK/layout.tsd" --force $R --log "$WORK/layout.tsd" partitions raid
  refused "scan --save-info onto the layout" "$WORK/layout.tsd" --force $R scan raid --save-info "$WORK/layout.tsd"
  refused "save-scan-info onto the layout" "$WORK/layout.tsd" --force $R save-scan-info raid "$WORK/layout.tsd"
  refused "backup onto the layout" "$WORK/layout.tsd" --force $R backup raid --to "$WORK/layout.tsd" --quiet
  refused "backup --existing onto the layout" "$WORK/layout.tsd" $R backup raid --existing \
    --to "$WORK/layout.tsd" --size 512 --quiet
  refused "raid-layout --out onto a member" "$WORK/m0" --force $R raid-layout --members 2 --type RAID0 \
    --rotation ls --block 64K --out "$WORK/m0"
}
"$TESSALY" scan "$IMG" --save-info "$WORK/disk.scan" --quiet >/dev/null || fail "scan --save-info"
refused "--log onto the loaded scan information" "$WORK/disk.scan" --force --scan-info "$WORK/disk.scan" \
  --log "$WORK/disk.scan" partitions "$IMG"
refused "freespace onto the loaded scan information" "$WORK/disk.scan" --force --scan-info "$WORK/disk.scan" \
  freespace "$IMG" '#0' --to "$WORK/disk.scan" --quiet

# A requested scan information file that cannot be written fails the scan.
mkfifo "$WORK/info-fifo"
for target in "$WORK/info-fifo" "$WORK/no-such-folder/disk.scan"; do
  run_bounded scan "$IMG" --save-info "$target" --quiet
  expect_eq "scan --save-info $target" 1 "$(cat "$WORK/status")"
done

# Only files and disks are read as part of a device: a FIFO as a segment or
# as a VMDK extent fails at once.
cp -r "$E" "$WORK/ewf-fifo"
rm "$WORK/ewf-fifo/s.E02"
mkfifo "$WORK/ewf-fifo/s.E02"
run_bounded partitions "$WORK/ewf-fifo/s.E01"
expect_eq "a FIFO as an EWF segment" 1 "$(cat "$WORK/status")"
mkdir "$WORK/vmdk"
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicFlat "$IMG" "$WORK/vmdk/disk.vmdk"
extent=$(sed -n 's/^RW [0-9]* FLAT "\(.*\)" 0$/\1/p' "$WORK/vmdk/disk.vmdk")
[ -f "$WORK/vmdk/$extent" ] || fail "the VMDK descriptor names its flat extent: $(cat "$WORK/vmdk/disk.vmdk")"
expect_status 0 partitions "$WORK/vmdk/disk.vmdk"
rm "$WORK/vmdk/$extent"
mkfifo "$WORK/vmdk/$extent"
run_bounded partitions "$WORK/vmdk/disk.vmdk"
expect_eq "a FIFO as a VMDK extent" 1 "$(cat "$WORK/status")"
finish
