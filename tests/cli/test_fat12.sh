# FAT12 as floppies, small cards and EFI partitions carry it, made by
# mkfs.fat -F 12 and mtools: listing with deleted entries, saving (12-bit
# entries, those that straddle two FAT sectors included), free space, and
# the deep scan's recognition.
. "$2/tests/cli/lib.sh"
set -f  # deleted FAT names hold "?"; no word here is a file pattern
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
for tool in mkfs.fat mcopy mdel mmd mdir jq; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool missing"; exit 0; }
done

tsv() { printf '%s\t%s\t%s\n' "$@"; }
entries() { "$TESSALY" --json --quiet ls "$@" | jq -r '[.path, .kind, .size] | @tsv'; }
sha() { sha256sum "$1" | cut -d' ' -f1; }

# One-sector clusters, so the 600-cluster file's chain crosses the entries
# that straddle two FAT sectors (clusters 341 and 682); the small files
# deleted between the others leave gaps that frag.bin's chain jumps (its
# entry and the folder's take the deleted files' slots).
T="$WORK/fat12.img"
truncate -s 2M "$T"
mkfs.fat -F 12 -s 1 -n SMALLCARD "$T" >/dev/null || fail "mkfs.fat -F 12"
head -c 307200 /dev/urandom > "$WORK/long.bin"
mcopy -i "$T" "$WORK/long.bin" ::/long.bin
for i in 1 2 3 4; do head -c 700 /dev/urandom > "$WORK/s$i"; mcopy -i "$T" "$WORK/s$i" "::/s$i"; done
mdel -i "$T" ::/s1 ::/s3
head -c 5000 /dev/urandom > "$WORK/frag.bin"
mcopy -i "$T" "$WORK/frag.bin" ::/frag.bin
mmd -i "$T" ::/sub
mcopy -i "$T" "$WORK/s2" ::/sub/inner
printf 'gone soon\n' > "$WORK/gone.txt"
mcopy -i "$T" "$WORK/gone.txt" ::/gone.txt
mdel -i "$T" ::/sub/inner ::/gone.txt
expect_status 0 --json partitions "$T"
expect_eq "FAT12 recognised" "FAT12 SMALLCARD" "$(jq -r '[.fsName, (.label | sub(" +$"; ""))] | join(" ")' "$WORK/stdout")"
expect_eq "FAT12 entries" "$(tsv Root/long.bin File 307200 Root/frag.bin File 5000 Root/s2 File 700 \
  Root/sub Directory 0 'Root/sub/?nner' DeletedFile 700 Root/s4 File 700 'Root/?one.txt' DeletedFile 10)" \
  "$(entries "$T" '#0' -r | grep -v '^Root\s\|^Extra Found Files')"
expect_status 0 save "$T" '#0' --to "$WORK/f12" --quiet
for f in long.bin s2 s4 frag.bin; do
  expect_eq "FAT12 $f saved" "$(sha "$WORK/${f}")" "$(sha "$WORK/f12/Root/$f")"
done
expect_eq "FAT12 deleted file saved" "$(sha "$WORK/s2")" "$(sha "$WORK/f12/Root/sub/#nner")"
expect_eq "FAT12 deleted file in the root saved" "$(sha "$WORK/gone.txt")" "$(sha "$WORK/f12/Root/#one.txt")"
# Free space: as many bytes as mtools counts free.
expect_status 0 freespace "$T" '#0' --to "$WORK/f12.free"
expect_eq "FAT12 free space" "$(mdir -i "$T" :: | sed -n 's/^ *\([0-9 ]*\) bytes free.*/\1/p' | tr -d ' ')" \
  "$(stat -c %s "$WORK/f12.free")"
# The deep scan finds it behind 1 MiB of nothing.
D12="$WORK/disk12.img"
truncate -s 4M "$D12"
dd if="$T" of="$D12" bs=1M seek=1 conv=notrunc,sparse status=none
expect_status 0 --json --quiet scan "$D12" --save-info "$WORK/d12.scan"
expect_eq "scan: FAT12" "FAT12 1048576 2097152" \
  "$(jq -r 'select(.fsName == "FAT12") | [.fsName, .startOffset, .sizeBytes] | join(" ")' "$WORK/stdout" | head -1)"
index=$("$TESSALY" --json --scan-info "$WORK/d12.scan" partitions "$D12" 2>/dev/null | jq -r 'select(.fsName == "FAT12") | .index' | head -1)
"$TESSALY" --quiet --scan-info "$WORK/d12.scan" cat "$D12" "#$index" Root/long.bin > "$WORK/scanned.bin" 2>/dev/null
expect_eq "scan: FAT12 file read" "$(sha "$WORK/long.bin")" "$(sha "$WORK/scanned.bin")"

finish
