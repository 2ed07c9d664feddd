#!/bin/sh
# Deep-scan speed against plain reading of the same image. Makes a 1 GiB
# FAT32 image with real tools (mkfs.fat and mtools: 100 folders of files with
# long names and 256 MiB of random file data; the rest stays sparse), reads
# it once into the page cache, then times the scan driver (tessaly_scan_image,
# the whole image with the default options) and `cat IMAGE > /dev/null`,
# RUNS=3 times each, and prints the best of each and the ratio scan / cat.
#
#   sh bench/scan_vs_cat.sh BUILD-DIR [WORK-DIR]
set -eu

DRIVER=$(realpath "$1")/tessaly_scan_image
WORK=${2:-/tmp}
RUNS=${RUNS:-3}
[ -x "$DRIVER" ] || { echo "missing $DRIVER (build the bench targets)" >&2; exit 1; }
for tool in mkfs.fat mcopy mmd bc; do
  command -v $tool >/dev/null 2>&1 || { echo "missing tool: $tool" >&2; exit 1; }
done

DIR=$(mktemp -d "$WORK/tessaly-scan-bench.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM
IMAGE=$DIR/fat32.img
truncate -s 1G "$IMAGE"
mkfs.fat -F 32 -s 8 -n SCANBENCH "$IMAGE" >/dev/null
head -c $((256 * 1024 * 1024)) /dev/urandom > "$DIR/data.bin"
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

echo "found: $("$DRIVER" "$IMAGE" 2>/dev/null | head -1)"
scan=$(best "$DRIVER" "$IMAGE")
plain=$(best cat_image)
printf 'scan %.3f s (%.0f MB/s), cat %.3f s (%.0f MB/s), scan / cat %.2f\n' \
  "$scan" "$(echo "1073.741824 / $scan" | bc -l)" "$plain" "$(echo "1073.741824 / $plain" | bc -l)" \
  "$(echo "$scan / $plain" | bc -l)"
