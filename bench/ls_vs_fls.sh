#!/bin/sh
# shellcheck disable=SC2154 # measure (bench_timing_lib.sh) sets best_* and rss_*
# Recursive listing speed of `tessaly ls` against The Sleuth Kit's fls on the
# same NTFS image, in one run.
#
#   [TESSALY=./build/tessaly] [FILES=100000] [PER_DIR=1000] [RUNS=3] \
#     sh bench/ls_vs_fls.sh [IMAGE]
#
# IMAGE is reused when it exists; otherwise it is made there (and kept) by
# bench/make_ntfs_many_files.sh with FILES small files in folders of PER_DIR
# (needs root). Without IMAGE a temporary image under TMPDIR (default /tmp) is
# made and removed afterwards. The image is read once into the page cache,
# then each command runs RUNS times with its output thrown away:
#   tessaly --quiet ls IMAGE '#0' -r --json
#   tessaly --quiet ls IMAGE '#0' -r
#   fls -r -p -o 2048 IMAGE
# Prints the best wall time and the peak resident memory of each, the entry
# counts each printed (a check that they listed the same volume), and the
# ratios tessaly / fls.
set -eu

HERE=$(dirname "$(realpath "$0")")
# shellcheck source=bench/bench_timing_lib.sh
. "$HERE/bench_timing_lib.sh"
TESSALY=$(realpath "${TESSALY:-./build/tessaly}")
FILES=${FILES:-100000}
PER_DIR=${PER_DIR:-1000}
[ -x "$TESSALY" ] || { echo "missing tessaly binary: $TESSALY (set TESSALY)" >&2; exit 1; }
require_tools fls bc

TEMP_IMAGE=
trap '[ -z "$TEMP_IMAGE" ] || rm -f "$TEMP_IMAGE"' EXIT INT TERM
if [ $# -ge 1 ]; then
  IMAGE=$1
else
  IMAGE=$(mktemp "${TMPDIR:-/tmp}/tessaly-ls-bench.XXXXXX.img")
  TEMP_IMAGE=$IMAGE
  rm -f "$IMAGE"
fi
if [ ! -s "$IMAGE" ]; then
  sh "$HERE/make_ntfs_many_files.sh" "$IMAGE" "$FILES" "$PER_DIR"
fi
sync
cat "$IMAGE" >/dev/null

# Entry counts, untimed: tessaly lists Root and "Extra Found Files"; fls also
# lists the metadata files and each named data stream.
n_tessaly=$("$TESSALY" --quiet ls "$IMAGE" '#0' -r --json | wc -l)
n_fls=$(fls -r -p -o 2048 "$IMAGE" | wc -l)

measure json "$TESSALY" --quiet ls "$IMAGE" '#0' -r --json
measure text "$TESSALY" --quiet ls "$IMAGE" '#0' -r
measure fls fls -r -p -o 2048 "$IMAGE"

echo "image: $IMAGE ($(du -m --apparent-size "$IMAGE" | cut -f1) MiB); entries: tessaly $n_tessaly, fls $n_fls; best of $RUNS"
printf '%-26s %9s %9s\n' command seconds peak_MiB
printf '%-26s %9.3f %9s\n' "tessaly ls -r --json" "$best_json" "$(mib "$rss_json")"
printf '%-26s %9.3f %9s\n' "tessaly ls -r" "$best_text" "$(mib "$rss_text")"
printf '%-26s %9.3f %9s\n' "fls -r -p" "$best_fls" "$(mib "$rss_fls")"
echo "ratio tessaly/fls: json $(ratio "$best_json" "$best_fls"), text $(ratio "$best_text" "$best_fls")"
echo "memory tessaly/fls: json $(ratio "$rss_json" "$rss_fls"), text $(ratio "$rss_text" "$rss_fls")"
