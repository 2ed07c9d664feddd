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
# counts each printed, and the ratios tessaly / fls, then one RESULT line per
# tessaly command (see bench/README.md). Both listings are checked first,
# untimed, against the files the image was made with; a listing that misses
# or adds one makes the script fail. NTFS_MANY_IMAGE stands in for IMAGE.
set -eu

HERE=$(dirname "$(realpath "$0")")
# shellcheck source=bench/bench_timing_lib.sh
. "$HERE/bench_timing_lib.sh"
TESSALY=$(realpath "${TESSALY:-./build/tessaly}")
FILES=${FILES:-100000}
PER_DIR=${PER_DIR:-1000}
[ -x "$TESSALY" ] || { echo "missing tessaly binary: $TESSALY (set TESSALY)" >&2; exit 1; }
require_tools fls bc python3

TEMP_IMAGE=
trap '[ -z "$TEMP_IMAGE" ] || rm -f "$TEMP_IMAGE"' EXIT INT TERM
many_files_image ls "$@"

# What each lists, untimed: tessaly lists Root and "Extra Found Files"; fls also
# lists the metadata files and each named data stream. Both must list every
# folder and file written, and nothing else inside those folders; the text
# listing must have as many rows as the JSON one, under its heading.
listing=$(mktemp "${TMPDIR:-/tmp}/tessaly-ls-bench.XXXXXX")
trap '[ -z "$TEMP_IMAGE" ] || rm -f "$TEMP_IMAGE"; rm -f "$listing"' EXIT INT TERM
"$TESSALY" --quiet ls "$IMAGE" '#0' -r --json > "$listing"
n_tessaly=$(wc -l < "$listing")
python3 "$HERE/many_files.py" listed tessaly-json "$FILES" "$PER_DIR" < "$listing"
n_text=$("$TESSALY" --quiet ls "$IMAGE" '#0' -r | wc -l)
[ "$n_text" -eq $((n_tessaly + 1)) ] ||
  { echo "tessaly ls -r printed $n_text lines, --json $n_tessaly rows and the text a heading" >&2; exit 1; }
fls -r -p -o 2048 "$IMAGE" > "$listing"
n_fls=$(wc -l < "$listing")
python3 "$HERE/many_files.py" listed fls "$FILES" "$PER_DIR" < "$listing"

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
# One row per tessaly command: work|ours|peer|ratio|goal (ratio = time / peer's time).
peer="$(printf '%.3f' "$best_fls") s, $(mib "$rss_fls") MiB"
echo "RESULT list $FILES files of an NTFS volume: ls -r --json vs fls -r -p|$(printf '%.3f' "$best_json") s, $(mib "$rss_json") MiB|$peer|$(ratio "$best_json" "$best_fls")|<= 0.5"
echo "RESULT list $FILES files of an NTFS volume: ls -r (text) vs fls -r -p|$(printf '%.3f' "$best_text") s, $(mib "$rss_text") MiB|$peer|$(ratio "$best_text" "$best_fls")|<= 0.5"
