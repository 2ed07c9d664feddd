#!/bin/sh
# Reading through a virtual RAID5 against reading its members directly.
# Makes three member files of random data (RAID5 left synchronous, 64 KiB
# blocks: 1 GiB of array data), reads them once into the page cache, then
# times `tessaly backup raid` copying the array's 1 GiB and `tessaly backup`
# copying the same 1 GiB from the three members directly (a third of it from
# each), both into a file in WORK-DIR (default /dev/shm, so the writes cost
# little and alike), RUNS=3 times each; prints the best of each and the ratio
# array / members.
#
#   sh bench/raid_vs_members.sh TESSALY [WORK-DIR]
set -eu
TESSALY=$(realpath "${1:-${TESSALY:-./build/tessaly}}")
WORK=${2:-/dev/shm}
. "$(dirname "$0")/bench_timing_lib.sh"
require_tools bc

DIR=$(mktemp -d "$WORK/tessaly-raid-bench.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM
MEMBER=$((512 * 1024 * 1024))
for i in 0 1 2; do head -c $MEMBER /dev/urandom > "$DIR/m$i"; done
cat "$DIR"/m0 "$DIR"/m1 "$DIR"/m2 > /dev/null
"$TESSALY" raid-layout --members 3 --type RAID5 --rotation ls --block 64K --out "$DIR/r5.tsd" >/dev/null
ARRAY=$((2 * MEMBER))

clean() { rm -f "$DIR/out"*; }
BEFORE_RUN=clean
measure array "$TESSALY" --quiet --raid-layout "$DIR/r5.tsd" --raid-member "$DIR/m0" --raid-member "$DIR/m1" \
  --raid-member "$DIR/m2" backup raid --to "$DIR/out"
[ "$(stat -c %s "$DIR/out")" = "$ARRAY" ] || { echo "the array copy is not $ARRAY bytes" >&2; exit 1; }
THIRD=$((ARRAY / 3 / 512 * 512))
measure members sh -c 'for i in 0 1 2; do "$1" --quiet backup "$2/m$i" --to "$2/out$i" --size "$3" || exit 1; done' \
  sh "$TESSALY" "$DIR" "$THIRD"

echo "RAID5 read, 1 GiB of array data (3 members, 64 KiB blocks), best of $RUNS:"
echo "  through the array: ${best_array} s ($(printf '%.0f' "$(echo "1024 / $best_array" | bc -l)") MiB/s)"
echo "  members directly:  ${best_members} s ($(printf '%.0f' "$(echo "1024 / $best_members" | bc -l)") MiB/s)"
echo "  ratio array / members: $(ratio "$best_array" "$best_members")"
# The work checked: the direct copies are the members' first bytes (the
# array copy's size is checked above, before its file is cleared).
for i in 0 1 2; do
  head -c "$THIRD" "$DIR/m$i" | cmp -s - "$DIR/out$i" || { echo "member $i copied wrongly" >&2; exit 1; }
done
echo "RESULT read 1 GiB through a RAID5 array (3 members) vs the members directly|$best_array s|$best_members s|$(ratio "$best_array" "$best_members")|-"
