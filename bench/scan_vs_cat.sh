#!/bin/sh
# Deep-scan speed against plain reading of the same image. Makes a 1 GiB
# (SCAN_MIB) FAT32 image with real tools (mkfs.fat and mtools: 100 folders of
# files with long names and a quarter of the image in random file data; the
# rest stays sparse), reads it once into the page cache, then times the scan
# driver (tessaly_scan_image, the whole image with the default options) and
# `cat IMAGE > /dev/null`, RUNS=3 times each, and prints the best of each and
# the ratio scan / cat, then a RESULT line (see bench/README.md). The scan
# must find what the image holds (the boot sector and its copy, both FATs, a
# directory hit for each folder) or the script fails.
#
#   sh bench/scan_vs_cat.sh [BUILD-DIR [WORK-DIR]]   (BUILD-DIR default: $BUILD or build)
set -eu

DRIVER=$(realpath "${1:-${BUILD:-build}}")/tessaly_scan_image
WORK=${2:-/tmp}
SCAN_MIB=${SCAN_MIB:-1024}
RUNS=${RUNS:-3}
[ -x "$DRIVER" ] || { echo "missing $DRIVER (build the bench targets)" >&2; exit 1; }
for tool in mkfs.fat mcopy mmd bc; do
  command -v $tool >/dev/null 2>&1 || { echo "missing tool: $tool" >&2; exit 1; }
done

DIR=$(mktemp -d "$WORK/tessaly-scan-bench.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM
IMAGE=$DIR/fat32.img
truncate -s "${SCAN_MIB}M" "$IMAGE"
# 4 KiB clusters; a smaller image needs 512-byte ones to stay a valid FAT32.
if [ "$SCAN_MIB" -ge 1024 ]; then per_cluster=8; else per_cluster=1; fi
mkfs.fat -F 32 -s $per_cluster -n SCANBENCH "$IMAGE" >/dev/null
head -c $((SCAN_MIB / 4 * 1024 * 1024)) /dev/urandom > "$DIR/data.bin"
mcopy -i "$IMAGE" "$DIR/data.bin" ::/data.bin
rm "$DIR/data.bin"
mkdir -p "$DIR/tree"
i=0
while [ $i -lt 100 ]; do
  mkdir "$DIR/tree/folder number $i"
  j=0
  while [ $j -lt 20 ]; do
    printf 'file %d %d' $i $j > "$DIR/tree/folder number $i/a file with a long name $j.txt"
    j=$((j + 1))
  done
  i=$((i + 1))
done
mcopy -s -i "$IMAGE" "$DIR/tree" ::/
cat "$IMAGE" > /dev/null

# Seconds of one run of "$@".
timed() {
  t0=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
best() {  # best of RUNS runs of "$@"
  b=
  n=0
  while [ $n -lt "$RUNS" ]; do
    t=$(timed "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    n=$((n + 1))
  done
  echo "$b"
}
cat_image() { cat "$IMAGE"; }

# What the scan found, untimed: "boot B mft M fat F fatdir D indx I exfatdir E".
found=$("$DRIVER" "$IMAGE" 2>/dev/null | head -1)
echo "found: $found"
set -- $found
[ "${1:-}" = boot ] && [ "$2" -ge 2 ] && [ "$6" -ge 2 ] && [ "$8" -ge 100 ] ||
  { echo "the scan missed what the image holds (2 boot sectors, 2 FATs, 100 folders): $found" >&2; exit 1; }
scan=$(best "$DRIVER" "$IMAGE")
plain=$(best cat_image)
mb=$(echo "$SCAN_MIB * 1.048576" | bc -l)
printf 'scan %.3f s (%.0f MB/s), cat %.3f s (%.0f MB/s), scan / cat %.2f\n' \
  "$scan" "$(echo "$mb / $scan" | bc -l)" "$plain" "$(echo "$mb / $plain" | bc -l)" \
  "$(echo "$scan / $plain" | bc -l)"
# work|ours|peer|ratio|goal (ratio = time / peer's time).
printf 'RESULT deep scan of a %d MiB FAT32 image vs cat to /dev/null|%.3f s, %.0f MB/s|%.3f s, %.0f MB/s|%.2f|-\n' \
  "$SCAN_MIB" "$scan" "$(echo "$mb / $scan" | bc -l)" "$plain" "$(echo "$mb / $plain" | bc -l)" \
  "$(echo "$scan / $plain" | bc -l)"
