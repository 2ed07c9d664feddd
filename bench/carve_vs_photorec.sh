#!/bin/sh
# Carving speed on a 1 GiB image: one tessaly carving run (all types) timed
# against reading the image with cat and, when PhotoRec (Debian package
# testdisk) is installed, against PhotoRec over the same image.
#
#   bench/carve_vs_photorec.sh [BUILD_DIR] [IMAGE]
#
# Without IMAGE a 1 GiB image is made: random bytes with a real JPEG, PNG and
# PDF (when ImageMagick and pdfunite are there) every MiB, sector-aligned.
# The image is read once before the timings so all three read it from the
# page cache: the figures compare the work done per byte, not the disk.
set -eu

BUILD=${1:-build}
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
  echo "making a 1 GiB image in $IMAGE ..."
  head -c 1073741824 /dev/urandom > "$IMAGE"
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
    while [ $i -lt 1024 ]; do
      for f in $samples; do
        [ $i -lt 1024 ] || break
        dd if="$f" of="$IMAGE" bs=512 seek=$((i * 2048 + 8)) conv=notrunc status=none
        i=$((i + 1))
      done
    done
  fi
fi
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

printf '%-10s %8s s %8s MB/s\n' cat "$CAT" "$(mbps "$SIZE" "$CAT")"
printf '%-10s %8s s %8s MB/s   %s hits   %s x the time of cat\n' tessaly "$CARVE" "$(mbps "$SIZE" "$CARVE")" \
  "${HITS:-?}" "$(ratio "$CARVE" "$CAT")"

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
else
  echo "photorec: not installed (Debian package testdisk); skipped"
fi
