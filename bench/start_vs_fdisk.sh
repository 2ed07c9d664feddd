#!/bin/sh
# What a command pays to start: `tessaly partitions` of a small raw image
# (64 MiB, an MBR with one FAT32 partition made by sfdisk and mkfs.fat)
# against `fdisk -l` of it, best of 20 runs each (RUNS x 7, at least 20), side
# by side. Goal: within 2 x fdisk's time. The listing must name the FAT32
# partition at 1 MiB, or the script fails.
#
#   sh bench/start_vs_fdisk.sh [TESSALY]     (default: $TESSALY or build/tessaly)
set -eu
HERE=$(dirname "$(realpath "$0")")
ROOT=$(dirname "$HERE")
. "$HERE/bench_timing_lib.sh"
TESSALY=$(realpath "${1:-${TESSALY:-$ROOT/build/tessaly}}")
[ -x "$TESSALY" ] || { echo "missing $TESSALY" >&2; exit 1; }
require_tools mkfs.fat sfdisk fdisk
RUNS=$(( ${RUNS:-3} * 7 ))
[ "$RUNS" -ge 20 ] || RUNS=20

DIR=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-start.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM
IMAGE=$DIR/small.img
truncate -s 64M "$IMAGE"
printf 'label: dos\nstart=2048, size=129024, type=c\n' | sfdisk -q "$IMAGE" >/dev/null
truncate -s 63M "$DIR/vol.img"
mkfs.fat -F 32 -s 1 -h 2048 -n STARTUP "$DIR/vol.img" >/dev/null
dd if="$DIR/vol.img" of="$IMAGE" bs=1M seek=1 conv=notrunc status=none

"$TESSALY" --json partitions "$IMAGE" > "$DIR/parts.json"
grep -q '"fsName": *"FAT32"' "$DIR/parts.json" && grep -q '"startOffset": *1048576' "$DIR/parts.json" ||
  { echo "the listing lacks the FAT32 partition at 1 MiB: $(cat "$DIR/parts.json")" >&2; exit 1; }
fdisk -l "$IMAGE" > /dev/null

measure fdisk fdisk -l "$IMAGE"
measure ours "$TESSALY" partitions "$IMAGE"
ms() { printf '%.1f ms' "$(echo "$1 * 1000" | bc -l)"; }
printf 'tessaly partitions %s, fdisk -l %s\n' "$(ms "$best_ours")" "$(ms "$best_fdisk")"
printf 'RESULT start: partitions of a 64 MiB raw image vs fdisk -l|%s, %s MiB|%s, %s MiB|%s|<= 2\n' \
  "$(ms "$best_ours")" "$(mib "$rss_ours")" "$(ms "$best_fdisk")" "$(mib "$rss_fdisk")" \
  "$(ratio "$best_ours" "$best_fdisk")"
