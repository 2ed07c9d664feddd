#!/bin/sh
# shellcheck disable=SC2154 # measure (bench_timing_lib.sh) sets best_* and rss_*
# Free-space extraction of the tessaly command line against The Sleuth Kit's
# blkls on the many-small-files NTFS image (bench/ls_vs_fls.sh's), in one run:
#   tessaly --quiet freespace IMAGE '#0' --to OUT1
#   blkls -o 2048 IMAGE > OUT2
# both writing into fresh files on the same file system (OUT_ROOT, default
# /dev/shm).
#
#   [TESSALY=./build/tessaly] [FILES=100000] [PER_DIR=1000] [RUNS=3] \
#     [OUT_ROOT=/dev/shm] sh bench/freespace_vs_blkls.sh [IMAGE]
#
# IMAGE (or NTFS_MANY_IMAGE) is reused when it exists, else made there and
# kept; without either a temporary image is made and removed (needs root).
# Both outputs hold the volume's free clusters back to back in cluster
# order, so they must be the same bytes: checked untimed, a difference fails
# the script. Prints the best wall time and peak memory of each and a RESULT
# line (see bench/README.md).
set -eu

HERE=$(dirname "$(realpath "$0")")
# shellcheck source=bench/bench_timing_lib.sh
. "$HERE/bench_timing_lib.sh"
TESSALY=$(realpath "${TESSALY:-./build/tessaly}")
FILES=${FILES:-100000}
PER_DIR=${PER_DIR:-1000}
OUT_ROOT=${OUT_ROOT:-/dev/shm}
[ -x "$TESSALY" ] || { echo "missing tessaly binary: $TESSALY (set TESSALY)" >&2; exit 1; }
require_tools blkls bc cmp

OUT=$(mktemp -d "$OUT_ROOT/tessaly-freespace-bench.XXXXXX")
TEMP_IMAGE=
trap 'rm -rf "$OUT"; [ -z "$TEMP_IMAGE" ] || rm -f "$TEMP_IMAGE"' EXIT INT TERM
many_files_image freespace "$@"

fresh_outputs() { rm -f "$OUT/tessaly.bin" "$OUT/blkls.bin"; }
# shellcheck disable=SC2034 # read by measure
BEFORE_RUN=fresh_outputs
measure free "$TESSALY" --quiet freespace "$IMAGE" '#0' --to "$OUT/tessaly.bin"
mv "$OUT/tessaly.bin" "$OUT/tessaly.kept"
# blkls writes to stdout: a shell redirects it into its file.
# shellcheck disable=SC2016 # expanded by that shell
measure blkls sh -c 'exec blkls -o 2048 "$1" > "$2"' blkls "$IMAGE" "$OUT/blkls.bin"
bytes=$(stat -c %s "$OUT/tessaly.kept")
blkls_bytes=$(stat -c %s "$OUT/blkls.bin")
cmp -s "$OUT/tessaly.kept" "$OUT/blkls.bin" ||
  { echo "free space: tessaly wrote $bytes bytes, blkls $blkls_bytes, and they differ" >&2; exit 1; }
[ "$bytes" -gt 0 ] || { echo "free space: both wrote nothing" >&2; exit 1; }

mbs() { printf '%.0f' "$(echo "$bytes / 1000000 / $1" | bc -l)"; }
echo "image: $IMAGE ($(du -m --apparent-size "$IMAGE" | cut -f1) MiB); free space $bytes bytes; output under $OUT_ROOT; best of $RUNS"
printf '%-26s %9s %9s\n' command seconds peak_MiB
printf '%-26s %9.3f %9s  %s MB/s\n' "tessaly freespace" "$best_free" "$(mib "$rss_free")" "$(mbs "$best_free")"
printf '%-26s %9.3f %9s  %s MB/s\n' "blkls" "$best_blkls" "$(mib "$rss_blkls")" "$(mbs "$best_blkls")"
# work|ours|peer|ratio|goal (ratio = time / peer's time).
echo "RESULT extract the free space ($((bytes / 1048576)) MiB) of the $FILES-file NTFS volume (tmpfs) vs blkls|$(printf '%.3f' "$best_free") s, $(mbs "$best_free") MB/s|$(printf '%.3f' "$best_blkls") s, $(mbs "$best_blkls") MB/s|$(ratio "$best_free" "$best_blkls")|-"
