# The virtual RAID device: member files striped from the sample image for
# every generator and rotation (with a start offset on the members) read
# back as the image itself; one RAID5 member missing comes back through
# XOR; a RAID6 row that lost data and P stops the read; too many missing
# members are refused; the layout file's exact bytes.
. "$2/tests/cli/lib.sh"
make_sample
remember_image
BLOCK=65536
OFFSET=8192
# Debian's python3 (a version manager's shim on PATH can take seconds to start).
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3

# What the image shows, to compare the array with.
"$TESSALY" --json partitions "$IMG" | jq -c 'del(.devicePath)' > "$WORK/parts.want"
"$TESSALY" cat "$IMG" '#0' docs/report-2024.txt > "$WORK/report.want"
"$TESSALY" hex "$IMG" --sector 88064 --length 4096 > "$WORK/hex.want"

# raid_check WHAT MEMBER...: the array of $WORK/layout.tsd over the members
# lists the image's partitions and reads its bytes.
raid_check() {
  what=$1; shift
  set --
  for m in $MEMBERS; do set -- "$@" --raid-member "$m"; done
  "$TESSALY" --raid-layout "$WORK/layout.tsd" "$@" --json partitions raid > "$WORK/parts.got" 2>"$WORK/stderr" ||
    fail "$what: partitions raid: $(head -c 300 "$WORK/stderr")"
  jq -c 'del(.devicePath)' "$WORK/parts.got" | cmp -s - "$WORK/parts.want" || fail "$what: partitions differ"
  "$TESSALY" --raid-layout "$WORK/layout.tsd" "$@" cat raid '#0' docs/report-2024.txt 2>/dev/null |
    cmp -s - "$WORK/report.want" || fail "$what: cat differs"
  "$TESSALY" --raid-layout "$WORK/layout.tsd" "$@" hex raid --sector 88064 --length 4096 2>/dev/null |
    cmp -s - "$WORK/hex.want" || fail "$what: hex differs"
}

# stripe TYPE ROTATION MEMBERS: the layout file and the member files.
stripe() {
  "$TESSALY" --force --json raid-layout --members "$3" --type "$1" --rotation "$2" --block 64K --offset $OFFSET \
    --hp-cycle 2 --out "$WORK/layout.tsd" > "$WORK/layout.json" || fail "raid-layout $*"
  rm -f "$WORK"/m[0-9]*
  "$PY" "$SRC/tests/fixtures/stripe_members.py" "$IMG" "$WORK/layout.json" $BLOCK $OFFSET "$WORK/m"
  MEMBERS=""
  i=0
  while [ $i -lt "$3" ]; do MEMBERS="$MEMBERS $WORK/m$i"; i=$((i + 1)); done
}

for type in RAID0 RAID4 RAID5 RAID6 HP; do
  for rotation in ls la rs ra; do
    stripe $type $rotation 4
    raid_check "$type $rotation"
  done
done

# RAID5 over 3 members, each one missing in turn: rebuilt by XOR.
stripe RAID5 ls 3
for gone in 0 1 2; do
  saved=$MEMBERS
  MEMBERS=$(echo $MEMBERS | awk -v g=$gone '{ $(g + 1) = "missing"; print }')
  raid_check "RAID5 without member $gone"
  MEMBERS=$saved
done

# RAID6 left synchronous, 4 members, row 0 [0 1 P Q]: without members 0 and
# 2 its first block is lost with its parity; the read stops with the line.
stripe RAID6 ls 4
expect_status 1 --raid-layout "$WORK/layout.tsd" --raid-member missing --raid-member "$WORK/m1" \
  --raid-member missing --raid-member "$WORK/m3" hex raid --sector 0
expect_stderr_has "读取设备失败: Virtual Raid 1,0"
# The same array copied whole: the blocks of the class 3 rows (rows 0 and 2
# of every period of 8 blocks: blocks 0 and 4) stand as zeros and are
# listed; every other byte is the image's. With all members back, a retry
# from the map fills them.
set +e
"$TESSALY" --quiet --raid-layout "$WORK/layout.tsd" --raid-member missing --raid-member "$WORK/m1" \
  --raid-member missing --raid-member "$WORK/m3" backup raid --to "$WORK/copy.img" >"$WORK/stdout" 2>"$WORK/stderr"
status=$?
set -e
expect_eq "copy of a damaged array: exit" 3 "$status"
"$PY" - "$IMG" "$WORK/copy.img" "$WORK/copy.img.badsectors" <<'PY' || fail "damaged array copy: see above"
import sys
image, copy, bad = (open(p, "rb").read() for p in sys.argv[1:4])
block = 65536
want = bytearray(image)
ranges = []
for b in range(0, len(image) // block, 4):
    want[b * block:(b + 1) * block] = bytes(block)
    ranges.append("%d %d" % (b * block, block))
assert copy == bytes(want), "the copy differs beyond the unreadable blocks"
listed = [l for l in bad.decode().splitlines() if l[:1].isdigit()]
assert listed == ranges, "map: %s ..." % listed[:3]
PY
expect_stderr_has "Create backup: unreadable sectors at 262144, 65536 bytes, written as zeros"
"$TESSALY" --quiet --raid-layout "$WORK/layout.tsd" $(for m in $MEMBERS; do printf -- '--raid-member %s ' "$m"; done) \
  backup raid --to "$WORK/copy.img" --retry "$WORK/copy.img.badsectors" >/dev/null 2>"$WORK/stderr" ||
  fail "retry: $(head -c 300 "$WORK/stderr")"
cmp -s "$IMG" "$WORK/copy.img" || fail "the retry did not fill the unreadable blocks"
[ ! -e "$WORK/copy.img.badsectors" ] || fail "the map stays after a full retry"
# Three missing: refused with the form's message.
expect_status 1 --raid-layout "$WORK/layout.tsd" --raid-member missing --raid-member missing \
  --raid-member missing --raid-member "$WORK/m3" partitions raid
expect_stderr_has "不支持缺少3块以上设备"
# Members given do not match the layout's columns; a member that is not there.
expect_status 2 --raid-layout "$WORK/layout.tsd" --raid-member "$WORK/m0" partitions raid
expect_status 1 --raid-layout "$WORK/layout.tsd" --raid-member "$WORK/m0" --raid-member "$WORK/m1" \
  --raid-member "$WORK/m2" --raid-member "$WORK/nothing" partitions raid
expect_stderr_has "cannot open RAID member $WORK/nothing"

# The layout file: UTF-16LE, TAB after each field, ";" after each record.
"$TESSALY" raid-layout --members 3 --type RAID5 --rotation ls --block 65536 --out "$WORK/exact.tsd" >/dev/null
printf '3\t2\t0\t7\t0\t16\t;0\t1\tP\t;3\tP\t2\t;P\t4\t5\t;' | iconv -f UTF-8 -t UTF-16LE | cmp -s - "$WORK/exact.tsd" ||
  fail "layout bytes: $(xxd "$WORK/exact.tsd" | head -3)"
expect_status 1 raid-layout --members 3 --type RAID5 --rotation ls --block 64K --out "$WORK/exact.tsd"
expect_stderr_has "exists (give --force"
# A damaged layout: refused with the reason.
printf '3\t2\t0\t7\t0\t16\t;0\t1\t;' | iconv -f UTF-8 -t UTF-16LE > "$WORK/short.tsd"
expect_status 1 --raid-layout "$WORK/short.tsd" --raid-member "$WORK/m0" --raid-member "$WORK/m1" \
  --raid-member "$WORK/m2" partitions raid
expect_stderr_has "matrix row 0 has 2 cells, 3 expected"
check_image_unchanged "RAID reads"
finish
