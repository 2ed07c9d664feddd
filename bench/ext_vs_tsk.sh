#!/bin/sh
# shellcheck disable=SC2154 # measure (bench_timing_lib.sh) sets best_* and rss_*
# Listing and saving an ext4 volume of many small files: `tessaly ls -r`
# against The Sleuth Kit's `fls -r -p`, and `tessaly save` against
# `tsk_recover -e`, on the same image in one run.
#
#   [TESSALY=./build/tessaly] [FILES=100000] [PER_DIR=1000] [RUNS=3] \
#     [OUT_ROOT=/dev/shm] sh bench/ext_vs_tsk.sh
#
# The image is made by mke2fs from a folder filled by bench/many_files.py
# (no root needed), read once into the page cache, then each command runs
# RUNS times. Both listings and both saved trees are checked first against
# the files written; a difference makes the script fail. Prints one RESULT
# line per comparison (see bench/README.md).
set -eu

HERE=$(dirname "$(realpath "$0")")
# shellcheck source=bench/bench_timing_lib.sh
. "$HERE/bench_timing_lib.sh"
TESSALY=$(realpath "${TESSALY:-./build/tessaly}")
FILES=${FILES:-100000}
PER_DIR=${PER_DIR:-1000}
OUT_ROOT=${OUT_ROOT:-/dev/shm}
[ -x "$TESSALY" ] || { echo "missing tessaly binary: $TESSALY (set TESSALY)" >&2; exit 1; }
require_tools mke2fs fls tsk_recover bc python3

OUT=$(mktemp -d "$OUT_ROOT/tessaly-ext-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT INT TERM
mkdir "$OUT/tree"
python3 "$HERE/many_files.py" write "$OUT/tree" "$FILES" "$PER_DIR"
IMAGE=$OUT/ext4.img
# Room for the files' blocks (4 KiB each at least) and inodes, with a margin.
mib=$(( FILES * 6 / 1024 + 64 ))
mke2fs -q -F -t ext4 -N $((FILES + 4096)) -d "$OUT/tree" "$IMAGE" "${mib}M"
rm -rf "$OUT/tree"
cat "$IMAGE" >/dev/null

listing=$OUT/listing
"$TESSALY" --quiet ls "$IMAGE" '#0' -r --json > "$listing"
python3 "$HERE/many_files.py" listed tessaly-json "$FILES" "$PER_DIR" < "$listing"
fls -r -p "$IMAGE" > "$listing"
python3 "$HERE/many_files.py" listed fls "$FILES" "$PER_DIR" < "$listing"
rm -f "$listing"
measure ls "$TESSALY" --quiet ls "$IMAGE" '#0' -r
measure fls fls -r -p "$IMAGE"

fresh_outputs() {
  rm -rf "$OUT/tessaly" "$OUT/tsk"
  mkdir "$OUT/tessaly" "$OUT/tsk"
}
BEFORE_RUN=fresh_outputs
measure save "$TESSALY" --quiet save "$IMAGE" '#0' --to "$OUT/tessaly"
python3 "$HERE/many_files.py" check "$OUT/tessaly/Root" "$FILES" "$PER_DIR"
measure tsk tsk_recover -e "$IMAGE" "$OUT/tsk"
python3 "$HERE/many_files.py" check "$OUT/tsk" "$FILES" "$PER_DIR"
# shellcheck disable=SC2034 # read by measure
BEFORE_RUN=

echo "image: ext4, $(du -m --apparent-size "$IMAGE" | cut -f1) MiB, $FILES files; best of $RUNS"
printf '%-26s %9s %9s\n' command seconds peak_MiB
printf '%-26s %9.3f %9s\n' "tessaly ls -r" "$best_ls" "$(mib "$rss_ls")"
printf '%-26s %9.3f %9s\n' "fls -r -p" "$best_fls" "$(mib "$rss_fls")"
printf '%-26s %9.3f %9s\n' "tessaly save" "$best_save" "$(mib "$rss_save")"
printf '%-26s %9.3f %9s\n' "tsk_recover -e" "$best_tsk" "$(mib "$rss_tsk")"
echo "RESULT list $FILES files of an ext4 volume: ls -r vs fls -r -p|$(printf '%.3f' "$best_ls") s, $(mib "$rss_ls") MiB|$(printf '%.3f' "$best_fls") s, $(mib "$rss_fls") MiB|$(ratio "$best_ls" "$best_fls")|<= 0.5"
echo "RESULT save $FILES small files of an ext4 volume (tmpfs) vs tsk_recover -e|$(printf '%.3f' "$best_save") s, $(mib "$rss_save") MiB|$(printf '%.3f' "$best_tsk") s, $(mib "$rss_tsk") MiB|$(ratio "$best_save" "$best_tsk")|<= 0.6"
