#!/bin/sh
# Layout detection on a RAID5 of four 1 GiB members: the sample disk image
# (tests/fixtures/make_sample_image.sh) at the start of a 3 GiB disk whose
# second GiB holds 256 MiB of random data, striped by
# tests/fixtures/stripe_members.py (left asynchronous, 64 KiB blocks, start
# offset 1 MiB; zero blocks stay holes), members given shuffled. Times
# `tessaly raid-detect` (RUNS=3, best; the page cache is dropped before
# each run when the bench runs as root) and prints the bytes it read per
# member, then checks that the layout it found is the one striped.
#
#   sh bench/raid_detect.sh TESSALY [WORK-DIR]
set -eu
TESSALY=$(realpath "${1:-${TESSALY:-./build/tessaly}}")
WORK=${2:-/dev/shm}
SRC=$(cd "$(dirname "$0")/.." && pwd)
. "$SRC/bench/bench_timing_lib.sh"
require_tools jq python3

DIR=$(mktemp -d "$WORK/tessaly-raid-detect-bench.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM
sh "$SRC/tests/fixtures/make_sample_image.sh" "$DIR/disk.img"
truncate -s 3G "$DIR/disk.img"
head -c $((256 << 20)) /dev/urandom | dd of="$DIR/disk.img" bs=1M seek=1024 conv=notrunc status=none
"$TESSALY" --json raid-layout --members 4 --type RAID5 --rotation la --block 64K --offset 1048576 \
  --out "$DIR/truth.tsd" > "$DIR/truth.json"
python3 "$SRC/tests/fixtures/stripe_members.py" "$DIR/disk.img" "$DIR/truth.json" 65536 1048576 "$DIR/m"
rm -f "$DIR/disk.img"

drop() { if [ -w /proc/sys/vm/drop_caches ]; then sync; echo 1 > /proc/sys/vm/drop_caches; fi; }
BEFORE_RUN=drop
measure detect "$TESSALY" --quiet raid-detect --raid-member "$DIR/m2" --raid-member "$DIR/m0" \
  --raid-member "$DIR/m3" --raid-member "$DIR/m1"
"$TESSALY" --json raid-detect --raid-member "$DIR/m2" --raid-member "$DIR/m0" --raid-member "$DIR/m3" \
  --raid-member "$DIR/m1" > "$DIR/found.json"
order=$(jq -r '.members | map(sub(".*/"; "")) | join(" ")' "$DIR/found.json")
[ "$order $(jq -r '.type + " " + .rotation + " " + (.blockSize|tostring) + " " + (.startOffset|tostring)' "$DIR/found.json")" = \
  "m0 m1 m2 m3 RAID5 左异步 65536 1048576" ] || { echo "wrong layout: $(cat "$DIR/found.json")" >&2; exit 1; }
read_mib=$(jq '[.bytesRead[] / 1048576 | floor] | map(tostring) | join(", ")' -r "$DIR/found.json")
echo "RAID5 layout detection, 4 members of 1 GiB, best of $RUNS: ${best_detect} s, peak ${rss_detect} KiB"
echo "  MiB read per member: $read_mib"
echo "RESULT detect a RAID5 layout (4 members of 1 GiB)|$best_detect s|-|-|read per member: $read_mib MiB"
