#!/bin/sh
# Carving speed on a 1 GiB image: one tessaly carving run (all types) timed
# against reading the image with cat and, when PhotoRec (Debian package
# testdisk) is installed, against PhotoRec over the same image.
#
#   bench/carve_vs_photorec.sh [BUILD_DIR] [IMAGE]   (BUILD_DIR default: $BUILD or build)
#
# Without IMAGE a 1 GiB (CARVE_MIB) image is made: random bytes with a real
# JPEG, PNG and PDF (when ImageMagick and pdfunite are there) every MiB,
# sector-aligned; the carving run must then find at least one hit per planted
# file, or the script fails. Ends with RESULT lines (see bench/README.md).
# When the planted files are known and BUILD_DIR holds `tessaly`, the files
# each tool recovers byte-exact (same MD5 as a planted file) are counted too:
# tessaly's through `carve --save-info` and `save`, PhotoRec's from its
# output folders.
# The image is read once before the timings so all three read it from the
# page cache: the figures compare the work done per byte, not the disk.
set -eu

BUILD=${1:-${BUILD:-build}}
CARVE_MIB=${CARVE_MIB:-1024}
IMAGE=${2:-}
BENCH="$BUILD/tessaly_bench"
[ -x "$BENCH" ] || { echo "no $BENCH: build with -DTESSALY_BUILD_BENCH=ON first" >&2; exit 1; }

WORK=$(mktemp -d /tmp/tessaly-carve-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT INT TERM

now() { date +%s.%N; }
# seconds between two `now` values
span() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
mbps() { awk -v s="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.0f", s / 1048576 / t; else print "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

if [ -z "$IMAGE" ]; then
  IMAGE="$WORK/carve.img"
  echo "making a $CARVE_MIB MiB image in $IMAGE ..."
  head -c $((CARVE_MIB * 1048576)) /dev/urandom > "$IMAGE"
  samples=""
  if command -v convert >/dev/null 2>&1; then
    convert -size 320x240 gradient:red-blue -swirl 120 "$WORK/a.jpg" && samples="$samples $WORK/a.jpg"
    convert -size 200x150 xc:white -fill blue -draw 'circle 100,75 100,20' "$WORK/b.png" && samples="$samples $WORK/b.png"
    if command -v pdfunite >/dev/null 2>&1 && convert -size 100x80 xc:orange "PDFA:$WORK/raw.pdf" 2>/dev/null; then
      pdfunite "$WORK/raw.pdf" "$WORK/c.pdf" && samples="$samples $WORK/c.pdf"
    fi
  fi
  if [ -n "$samples" ]; then
    i=0
    while [ $i -lt "$CARVE_MIB" ]; do
      for f in $samples; do
        [ $i -lt "$CARVE_MIB" ] || break
        dd if="$f" of="$IMAGE" bs=512 seek=$((i * 2048 + 8)) conv=notrunc status=none
        i=$((i + 1))
      done
    done
  fi
fi
PLANTED=${i:-0}
# byte_exact DIR...: how many files under the DIRs have the MD5 of a planted sample.
byte_exact() {
  [ -n "${samples:-}" ] || { echo "-"; return; }
  md5sum $samples | awk '{ print $1 }' | sort -u > "$WORK/planted.md5"
  find "$@" -type f -exec md5sum {} + 2>/dev/null | awk '{ print $1 }' | grep -c -x -F -f "$WORK/planted.md5" || true
}
SIZE=$(stat -c %s "$IMAGE")
echo "image: $IMAGE ($SIZE bytes)"
cat "$IMAGE" > /dev/null  # into the page cache

t0=$(now); cat "$IMAGE" > /dev/null; t1=$(now)
CAT=$(span "$t0" "$t1")

t0=$(now)
TESSALY_CARVE_IMAGE="$IMAGE" "$BENCH" --benchmark_filter='^BM_CarveImageFile/' > "$WORK/tessaly.txt" 2>&1
t1=$(now)
CARVE=$(span "$t0" "$t1")
HITS=$(awk '/BM_CarveImageFile/ { for (i = 1; i <= NF; i++) if ($i ~ /^hits=/) { sub("hits=", "", $i); print $i } }' "$WORK/tessaly.txt")
# Counters print as 1024 or 1.024k.
HITS=$(awk -v h="$HITS" 'BEGIN { n = h + 0; if (h ~ /k$/) n *= 1000; if (h ~ /M$/) n *= 1000000; printf "%d", n }')
if grep -q "ERROR OCCURRED" "$WORK/tessaly.txt" || [ "$HITS" -lt "$PLANTED" ] || [ "$HITS" -eq 0 ]; then
  cat "$WORK/tessaly.txt" >&2
  echo "the carving run found $HITS hits; $PLANTED files were planted" >&2
  exit 1
fi

printf '%-10s %8s s %8s MB/s\n' cat "$CAT" "$(mbps "$SIZE" "$CAT")"
printf '%-10s %8s s %8s MB/s   %s hits   %s x the time of cat\n' tessaly "$CARVE" "$(mbps "$SIZE" "$CARVE")" \
  "${HITS:-?}" "$(ratio "$CARVE" "$CAT")"

mb=$(awk -v s="$SIZE" 'BEGIN { printf "%d", s / 1048576 }')
EXACT="-"
if [ -x "$BUILD/tessaly" ] && [ -n "${samples:-}" ]; then
  "$BUILD/tessaly" --quiet carve "$IMAGE" --save-info "$WORK/carve.scan" > /dev/null
  part=$("$BUILD/tessaly" --json --scan-info "$WORK/carve.scan" partitions "$IMAGE" | jq -r 'select(.fsName == "FILETYPE") | .index' | tail -1)
  "$BUILD/tessaly" --quiet --scan-info "$WORK/carve.scan" save "$IMAGE" "#$part" --to "$WORK/carved" > /dev/null
  EXACT=$(byte_exact "$WORK/carved")
  echo "tessaly: $EXACT of $PLANTED planted files saved byte-exact"
fi
# work|ours|peer|ratio|goal (ratio = time / peer's time).
echo "RESULT carve a $mb MiB image, every type, vs cat to /dev/null|$CARVE s, $(mbps "$SIZE" "$CARVE") MB/s|$CAT s, $(mbps "$SIZE" "$CAT") MB/s|$(ratio "$CARVE" "$CAT")|-"
if command -v photorec >/dev/null 2>&1; then
  t0=$(now)
  (cd "$WORK" && photorec /log /d "$WORK/recup" /cmd "$IMAGE" partition_none,options,paranoid_no,fileopt,everything,enable,search \
    > "$WORK/photorec.txt" 2>&1) || true
  t1=$(now)
  PR=$(span "$t0" "$t1")
  FILES=$(find "$WORK" -path "$WORK/recup*" -type f | wc -l)
  printf '%-10s %8s s %8s MB/s   %s files   %s x the time of cat\n' photorec "$PR" "$(mbps "$SIZE" "$PR")" \
    "$FILES" "$(ratio "$PR" "$CAT")"
  echo "photorec / tessaly: $(ratio "$PR" "$CARVE")"
  # PhotoRec's figure counts only when it recovered the planted files.
  if [ "$FILES" -ge "$PLANTED" ] && [ "$FILES" -gt 0 ]; then
    PR_EXACT=$(byte_exact "$WORK"/recup.*)
    echo "photorec: $PR_EXACT of $PLANTED planted files recovered byte-exact"
    echo "RESULT carve a $mb MiB image, every type, vs PhotoRec (paranoid off)|$CARVE s, $HITS hits, $EXACT byte-exact|$PR s, $FILES files, $PR_EXACT byte-exact|$(ratio "$CARVE" "$PR")|<= 0.2, byte-exact >= PhotoRec's"
  else
    echo "RESULT carve a $mb MiB image, every type, vs PhotoRec (paranoid off)|$CARVE s, $HITS hits|failed: $FILES files|-|-"
  fi
else
  echo "photorec: not installed (Debian package testdisk); skipped"
fi
