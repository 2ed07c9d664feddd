# Container images made by the real tools from the sample image (ewfacquire:
# an EWF set of several segments; qemu-img: VMDK monolithic and split sparse,
# VHD, VHDX, QCOW2): `partitions` and `ls -r --json` give exactly what the
# flat image gives, saved files are byte-identical, `info` shows the
# container, `verify` checks the EWF media MD5, and a missing backing file,
# a missing segment and a flipped byte each give one clear line; a raw
# image cut by `split` opens from its first piece.
. "$2/tests/cli/lib.sh"
for tool in qemu-img ewfacquire jq; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
make_sample
# 3 MiB that do not compress after the sample disk, so the compressed EWF
# copy spans several 1 MiB segments.
FLAT="$WORK/flat.img"
cat "$IMG" > "$FLAT"
head -c 3145728 /dev/urandom >> "$FLAT"

C="$WORK/containers"
mkdir -p "$C/ewf" "$C/qcow" "$C/vmdk-split"
ewfacquire -u -q -t "$C/ewf/disk" -S 1048576 -c fast -C CASE-42 -e "Ada Examiner" -E EV-7 -D "sample disk" \
  -N "made by tests" "$FLAT" </dev/null >/dev/null 2>&1 || fail "ewfacquire"
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicSparse "$FLAT" "$C/mono.vmdk"
qemu-img convert -q -f raw -O vmdk -o subformat=twoGbMaxExtentSparse "$FLAT" "$C/vmdk-split/disk.vmdk"
qemu-img convert -q -f raw -O vpc -o subformat=dynamic,force_size=on "$FLAT" "$C/disk.vhd"
qemu-img convert -q -f raw -O vhdx "$FLAT" "$C/disk.vhdx"
# Children over a parent whose 64 KiB at 1 MiB differ from the disk's; the
# child holds the disk's own bytes there (written with qemu-io), so only the
# two read together give the disk.
head -c 65536 /dev/zero | tr '\0' '\245' > "$WORK/pattern"
cp "$FLAT" "$WORK/parent.flat"
dd if="$WORK/pattern" of="$WORK/parent.flat" bs=65536 seek=16 conv=notrunc 2>/dev/null
dd if="$FLAT" of="$WORK/patch" bs=65536 skip=16 count=1 2>/dev/null
mkdir -p "$C/vmdk-child"
for format in qcow2 vmdk; do
  dir=$C/qcow
  [ $format = vmdk ] && dir=$C/vmdk-child
  qemu-img convert -q -f raw -O $format "$WORK/parent.flat" "$dir/base.$format"
  (cd "$dir" && qemu-img create -q -f $format -b base.$format -F $format child.$format &&
    qemu-io -f $format -c "write -q -s $WORK/patch 1048576 65536" child.$format) || fail "child $format"
done
# A split raw image in pieces of 1,000,000 bytes (ending inside sectors).
mkdir -p "$C/split"
split -b 1000000 -a 3 --numeric-suffixes=1 "$FLAT" "$C/split/disk."
[ "$(ls "$C/ewf" | wc -l)" -ge 3 ] || fail "the EWF copy spans several segments: $(ls "$C/ewf")"

# What a device shows, with its own path written as DEVICE.
views() {
  dev=$1
  {
    "$TESSALY" --json --quiet partitions "$dev"
    for part in '#0' '#1' '#2'; do "$TESSALY" --json --quiet ls "$dev" "$part" -r; done
  } | sed "s|$dev|DEVICE|g"
}
views "$FLAT" > "$WORK/flat.views"
[ "$(grep -c '"kind"' "$WORK/flat.views")" -ge 20 ] || fail "the flat image lists its trees"
"$TESSALY" save "$FLAT" '#0' --to "$WORK/saved-flat" --quiet >/dev/null

for dev in "$C/ewf/disk.E01" "$C/mono.vmdk" "$C/vmdk-split/disk.vmdk" "$C/disk.vhd" "$C/disk.vhdx" \
  "$C/qcow/child.qcow2" "$C/vmdk-child/child.vmdk" "$C/split/disk.001"; do
  views "$dev" > "$WORK/views"
  cmp -s "$WORK/flat.views" "$WORK/views" || fail "partitions and ls of $dev differ from the flat image's: $(diff "$WORK/flat.views" "$WORK/views" | head -5)"
  rm -rf "$WORK/saved"
  "$TESSALY" save "$dev" '#0' --to "$WORK/saved" --quiet >/dev/null || fail "save from $dev"
  diff -r "$WORK/saved-flat" "$WORK/saved" >/dev/null || fail "files saved from $dev differ from the flat image's"
done

# info: the container and the acquisition facts.
info() { "$TESSALY" --json info "$1" | jq -r --arg k "$2" 'select(.key == $k) | .value'; }
expect_eq "EWF container" EWF "$(info "$C/ewf/disk.E01" containerFormat)"
expect_eq "case number" CASE-42 "$(info "$C/ewf/disk.E01" caseNumber)"
expect_eq "examiner" "Ada Examiner" "$(info "$C/ewf/disk.E01" examinerName)"
expect_eq "stored MD5" "$(md5sum "$FLAT" | cut -d' ' -f1)" "$(info "$C/ewf/disk.E01" storedMd5)"
expect_eq "QCOW container" QCOW "$(info "$C/qcow/child.qcow2" containerFormat)"
expect_eq "parent image" "$C/qcow/base.qcow2" "$(info "$C/qcow/child.qcow2" parentImage)"
expect_eq "the size is the disk's" "$(info "$FLAT" sizeBytes)" "$(info "$C/disk.vhdx" sizeBytes)"
expect_eq "a flat image shows no container" "" "$(info "$FLAT" containerFormat)"
# The label (serial number) says what the image is.
labels=$(for d in "$C/ewf/disk.E01" "$C/mono.vmdk" "$C/disk.vhd" "$C/disk.vhdx" "$C/qcow/child.qcow2" "$FLAT" \
  "$C/split/disk.001"; do info "$d" serialNumber; done | tr '\n' ' ')
expect_eq "image labels" "E01 VMDK VHD VHDX QCOW2 raw raw " "$labels"
expect_eq "split raw pieces" "split raw" "$(info "$C/split/disk.001" containerFormat)"

# verify: a good copy matches; a copy with one flipped byte in its second
# segment does not, and says where it could not read.
expect_status 0 verify "$C/ewf/disk.E01" --quiet
grep -q "MD5 matches" "$WORK/stdout" || fail "verify says the MD5 matches"
mkdir "$WORK/flipped"
cp "$C"/ewf/* "$WORK/flipped/"
half=$(($(stat -c %s "$WORK/flipped/disk.E02") / 2))
byte=$(dd if="$WORK/flipped/disk.E02" bs=1 skip="$half" count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$WORK/flipped/disk.E02" bs=1 seek="$half" conv=notrunc 2>/dev/null
expect_status 1 verify "$WORK/flipped/disk.E01" --quiet
grep -q "MD5 MISMATCH" "$WORK/stdout" || fail "verify reports the mismatch"
expect_stderr_has "读取设备失败"
expect_status 1 verify "$FLAT" --quiet
expect_stderr_has "not an EWF image"

# A missing second segment: the set still opens, info says it is damaged,
# and reading what is missing logs one read failure instead of giving zeros.
mkdir "$WORK/missing"
cp "$C"/ewf/* "$WORK/missing/"
rm "$WORK/missing/disk.E02"
expect_eq "damaged set" "分段文件缺失或损坏" "$(info "$WORK/missing/disk.E01" containerDamaged)"
expect_status 1 hex "$WORK/missing/disk.E01" --sector 100000 --length 512 --quiet
expect_eq "one read failure line" 1 "$(grep -c '读取设备失败' "$WORK/stderr")"

# The last segment missing (the stored MD5 is in it): verify names it and
# still prints what it read; a later segment opened without the first
# names the first.
last=$(ls "$C/ewf" | sort | tail -1)
mkdir "$WORK/nolast" "$WORK/nofirst"
cp "$C"/ewf/* "$WORK/nolast/"
rm "$WORK/nolast/$last"
expect_status 1 --json verify "$WORK/nolast/disk.E01" --quiet
expect_eq "missing segment in the JSON" "$last false" "$(jq -r '"\(.missingSegment) \(.match)"' "$WORK/stdout")"
expect_stderr_has "segment $last of the set is missing"
expect_eq "the missing segment in info" "$last" "$(info "$WORK/nolast/disk.E01" missingSegment)"
cp "$C"/ewf/* "$WORK/nofirst/"
rm "$WORK/nofirst/disk.E01"
expect_status 1 partitions "$WORK/nofirst/disk.E02"
expect_stderr_has "EWF segment missing: disk.E01"
expect_eq "one line" 1 "$(wc -l < "$WORK/stderr")"

# A child disk whose backing file is missing: one line naming it.
mkdir "$WORK/orphan"
cp "$C/qcow/child.qcow2" "$WORK/orphan/"
expect_status 1 partitions "$WORK/orphan/child.qcow2"
expect_stderr_has "parent image not found: base.qcow2"
expect_eq "one line" 1 "$(wc -l < "$WORK/stderr")"
# A split raw image with a piece missing: one line naming it.
mkdir "$WORK/gap"
cp "$C"/split/* "$WORK/gap/"
rm "$WORK/gap/disk.003"
expect_status 1 partitions "$WORK/gap/disk.001"
expect_stderr_has "split raw image piece missing: disk.003"
expect_eq "one line" 1 "$(wc -l < "$WORK/stderr")"
# The other files of a container are the device too: no output onto them.
before=$(md5sum < "$C/ewf/disk.E02")
expect_status 1 --force freespace "$C/ewf/disk.E01" '#0' --to "$C/ewf/disk.E02" --quiet
expect_eq "E02 left as it was" "$before" "$(md5sum < "$C/ewf/disk.E02")"
before=$(md5sum < "$C/split/disk.004")
expect_status 1 --force freespace "$C/split/disk.001" '#0' --to "$C/split/disk.004" --quiet
expect_eq "a later piece left as it was" "$before" "$(md5sum < "$C/split/disk.004")"
before=$(md5sum < "$C/qcow/base.qcow2")
expect_status 1 --force --log "$C/qcow/base.qcow2" partitions "$C/qcow/child.qcow2"
expect_eq "the parent left as it was" "$before" "$(md5sum < "$C/qcow/base.qcow2")"
finish
