#!/bin/sh
# The read loops at the page cache's speed, and how their cost grows. Makes a
# SCAN_MIB (1024) disk with make_layout_disk.sh (two FAT32 partitions, then
# random bytes with planted PNG headers), reads it into the page cache and
# times, best of RUNS:
#   - `tessaly scan` and `tessaly carve --types PNG` of the disk against
#     `cat DISK > /dev/null` (goal: at most 1.05 x cat);
#   - scan, carve and `tessaly backup` at 1x, 4x and 16x of 128 MiB (QUICK:
#     1x and 4x), each printed as seconds per GiB and peak memory, so a cost
#     that grows faster than the size shows at once (goal: the same per GiB,
#     within 10 %, and a peak that does not grow with the size).
# The scan must rebuild both partitions and the carving find every planted
# header (and the copy be the disk byte for byte), or the script fails.
#
#   sh bench/read_loops_vs_cat.sh [TESSALY]     (default: $TESSALY or build/tessaly)
set -eu
HERE=$(dirname "$(realpath "$0")")
ROOT=$(dirname "$HERE")
. "$HERE/bench_timing_lib.sh"
TESSALY=$(realpath "${1:-${TESSALY:-$ROOT/build/tessaly}}")
SCAN_MIB=${SCAN_MIB:-1024}
[ -x "$TESSALY" ] || { echo "missing $TESSALY" >&2; exit 1; }
require_tools mkfs.fat mcopy sfdisk python3 cmp
[ "$SCAN_MIB" -ge 256 ] || SCAN_MIB=256

DIR=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-read-loops.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM

# check_work DISK LAYOUT: the scan rebuilt both partitions, the carving found
# every planted header, untimed.
check_work() {
  disk=$1
  layout=$2
  "$TESSALY" --json scan "$disk" > "$DIR/scan.json" 2>/dev/null || true
  "$TESSALY" --json carve "$disk" --types PNG > "$DIR/carve.json" 2>/dev/null || true
  python3 - "$DIR/scan.json" "$DIR/carve.json" "$layout" <<'EOF'
import json, sys

def objects(path):
    text = open(path).read().strip()
    try:
        data = json.loads(text)
        return data if isinstance(data, list) else [data]
    except ValueError:
        return [json.loads(line) for line in text.splitlines() if line.strip()]

layout = dict(line.split(None, 1) for line in open(sys.argv[3]).read().splitlines())
want_parts = {int(x) for x in layout["partitions"].split()}
want_hits = {int(x) for x in layout["planted"].split()}
found = {p["startOffset"] for p in objects(sys.argv[1]) if p.get("fsName") == "FAT32"}
hits = {h["offset"] for h in objects(sys.argv[2]) if h.get("type") == "PNG"}
if not want_parts <= found:
    sys.exit("the scan did not rebuild the partitions at %s (found %s)" % (sorted(want_parts), sorted(found)))
if hits != want_hits:
    sys.exit("the carving found %s, planted %s" % (sorted(hits), sorted(want_hits)))
EOF
}

copy_target=$DIR/copy.img
fresh_copy() { rm -f "$copy_target" "$copy_target.badsectors"; }

# 1. Ratios to cat on the whole disk.
DISK=$DIR/disk.img
sh "$HERE/make_layout_disk.sh" "$DISK" "$SCAN_MIB" > "$DIR/layout.txt"
check_work "$DISK" "$DIR/layout.txt"
cat "$DISK" > /dev/null
measure cat cat "$DISK"
measure scan "$TESSALY" scan "$DISK"
measure carve "$TESSALY" carve "$DISK" --types PNG
mb=$(echo "$SCAN_MIB * 1.048576" | bc -l)
rate() { printf '%.0f MB/s' "$(echo "$mb / $1" | bc -l)"; }
printf 'cat %.3f s, scan %.3f s, carve %.3f s\n' "$best_cat" "$best_scan" "$best_carve"
printf 'RESULT deep scan of a warm %d MiB disk vs cat|%.3f s, %s|%.3f s, %s|%s|<= 1.05\n' "$SCAN_MIB" \
  "$best_scan" "$(rate "$best_scan")" "$best_cat" "$(rate "$best_cat")" "$(ratio "$best_scan" "$best_cat")"
printf 'RESULT carving (PNG) of a warm %d MiB disk vs cat|%.3f s, %s|%.3f s, %s|%s|<= 1.05\n' "$SCAN_MIB" \
  "$best_carve" "$(rate "$best_carve")" "$best_cat" "$(rate "$best_cat")" "$(ratio "$best_carve" "$best_cat")"
rm -f "$DISK"

# 2. 1x, 4x, 16x (a quick run: 1x and 4x) of 128 MiB: seconds per GiB and
# peak memory.
unit=128
steps="1 4 16"
last=16
if [ "${QUICK:-0}" = 1 ]; then steps="1 4" last=4; fi
for step in $steps; do
  size=$((unit * step))
  disk=$DIR/disk-$step.img
  sh "$HERE/make_layout_disk.sh" "$disk" "$size" > "$DIR/layout-$step.txt"
  check_work "$disk" "$DIR/layout-$step.txt"
  cat "$disk" > /dev/null
  measure scan "$TESSALY" scan "$disk"
  measure carve "$TESSALY" carve "$disk" --types PNG
  BEFORE_RUN=fresh_copy
  measure copy "$TESSALY" backup "$disk" --to "$copy_target"
  BEFORE_RUN=
  cmp -s "$disk" "$copy_target" || { echo "the copy of $disk differs" >&2; exit 1; }
  fresh_copy
  gib=$(echo "$size / 1024" | bc -l)
  for what in scan carve copy; do
    eval "t=\$best_$what rss=\$rss_$what"
    printf '%s %d MiB: %.3f s, %.2f s/GiB, peak %s MiB\n' "$what" "$size" "$t" "$(echo "$t / $gib" | bc -l)" "$(mib "$rss")"
    eval "per_${what}_$step=\$(echo \"\$t / \$gib\" | bc -l) mem_${what}_$step=\$rss"
  done
  rm -f "$disk"
done
for what in scan carve copy; do
  eval "a=\$per_${what}_1 b=\$per_${what}_$last ma=\$mem_${what}_1 mbig=\$mem_${what}_$last"
  printf 'RESULT %s per GiB, %d MiB vs %d MiB (%dx)|%.3f s/GiB, peak %s MiB|%.3f s/GiB, peak %s MiB|%s|<= 1.1\n' \
    "$what" $((unit * last)) "$unit" "$last" "$b" "$(mib "$mbig")" "$a" "$(mib "$ma")" "$(ratio "$b" "$a")"
done
