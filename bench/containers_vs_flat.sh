#!/bin/sh
# Reading container images against the flat image they hold: makes a disk of
# one FAT32 partition with 160 MiB of files (half random, half text), copies
# it into QCOW2, VHDX, VMDK (monolithic sparse) and a compressed EWF set with
# qemu-img and ewfacquire, then times `tessaly ls -r --json` and `tessaly save`
# of the whole partition from each, in the same run, and prints each time
# with its ratio to the flat image's (goal: at most 1.5 for QCOW2, VHDX and
# VMDK, 2 for compressed EWF).
#
#   sh bench/containers_vs_flat.sh PATH-TO-tessaly [WORK-DIR]
#
# Needs qemu-img, ewfacquire, sfdisk, mkfs.fat, mtools, bc and GNU time.
set -eu
TESSALY=$(realpath "${1:-${TESSALY:-./build/tessaly}}")
WORK=${2:-/tmp}
. "$(dirname "$0")/bench_timing_lib.sh"
require_tools qemu-img ewfacquire sfdisk mkfs.fat mcopy bc

DIR=$(mktemp -d "$WORK/tessaly-containers-bench.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM
export MTOOLS_SKIP_CHECK=1

# The flat disk: MBR, one FAT32 partition at 1 MiB.
FLAT=$DIR/flat.img
truncate -s 256M "$FLAT"
echo 'start=2048, type=c' | sfdisk -q "$FLAT"
mkfs.fat -F 32 -S 512 --offset 2048 -n BENCH "$FLAT" $((255 * 1024)) >/dev/null
mkdir "$DIR/files"
i=0
while [ $i -lt 20 ]; do
  head -c 4194304 /dev/urandom > "$DIR/files/random$i.bin"
  seq $((i * 500000)) $((i * 500000 + 540000)) | head -c 4194304 > "$DIR/files/text$i.txt"
  i=$((i + 1))
done
mcopy -s -i "$FLAT@@1M" "$DIR/files" ::/ 
rm -rf "$DIR/files"

qemu-img convert -q -f raw -O qcow2 "$FLAT" "$DIR/disk.qcow2"
qemu-img convert -q -f raw -O vhdx "$FLAT" "$DIR/disk.vhdx"
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicSparse "$FLAT" "$DIR/disk.vmdk"
ewfacquire -u -q -t "$DIR/disk" -c fast "$FLAT" </dev/null >/dev/null 2>&1
cat "$FLAT" "$DIR"/disk.* >/dev/null  # into the page cache

fresh_target() { rm -rf "$DIR/saved"; }
exec 3>&1
printf '%-6s %10s %6s %10s %6s\n' image "ls -r s" ratio "save s" ratio
for image in flat qcow2 vhdx vmdk E01; do
  case $image in flat) dev=$FLAT ;; *) dev=$DIR/disk.$image ;; esac
  BEFORE_RUN=
  measure ls "$TESSALY" --json --quiet ls "$dev" '#0' -r
  BEFORE_RUN=fresh_target
  measure save "$TESSALY" --quiet save "$dev" '#0' --to "$DIR/saved"
  # The work checked: the same listing as the flat image's, every file saved.
  "$TESSALY" --json --quiet ls "$dev" '#0' -r > "$DIR/list.$image"
  if [ "$image" = flat ]; then flat_ls=$best_ls flat_save=$best_save; fi
  cmp -s "$DIR/list.flat" "$DIR/list.$image" || { echo "$image: listing differs from the flat image's" >&2; exit 1; }
  saved=$(find "$DIR/saved" -type f | wc -l)
  listed=$(grep -c '"kind":"File"' "$DIR/list.$image" || true)
  [ "$saved" -gt 0 ] && [ "$saved" -ge "$listed" ] || { echo "$image: saved $saved files of $listed listed" >&2; exit 1; }
  case $image in E01) goal=2 ;; *) goal=1.5 ;; esac
  if [ "$image" != flat ]; then
    echo "RESULT list a 160 MiB FAT32 partition from $image vs the flat image|$best_ls s|$flat_ls s|$(ratio "$best_ls" "$flat_ls")|<= $goal" >&3
    echo "RESULT save a 160 MiB FAT32 partition from $image vs the flat image|$best_save s|$flat_save s|$(ratio "$best_save" "$flat_save")|<= $goal" >&3
  fi
  printf '%-6s %10.3f %6.2f %10.3f %6.2f\n' "$image" "$best_ls" "$(echo "$best_ls / $flat_ls" | bc -l)" \
    "$best_save" "$(echo "$best_save / $flat_save" | bc -l)"
done
