#!/bin/sh
# The read loops on a device where every read costs time, as on a disk: the
# disk of make_layout_disk.sh (SLOW_MIB, default SCAN_MIB / 4) served through
# FUSE with a fixed delay per read (tests/fixtures/failing_disk.py, DELAY_MS
# default 1) and attached read-only to a loop device. Times, best of RUNS,
# the device's buffers flushed before each run:
#   - `tessaly scan DEVICE` against `dd if=DEVICE of=/dev/null bs=2M`;
#   - `tessaly backup DEVICE --to FILE` against `dd if=DEVICE of=FILE bs=2M`
#     (goal: at most 1.05 x dd for both: the device never waits for our work).
# The scan must rebuild both partitions and the copy equal the disk, or the
# script fails. Needs root, /dev/fuse, losetup and python3-fusepy.
#
#   sh bench/slow_device_vs_dd.sh [TESSALY]     (default: $TESSALY or build/tessaly)
set -eu
HERE=$(dirname "$(realpath "$0")")
ROOT=$(dirname "$HERE")
. "$HERE/bench_timing_lib.sh"
TESSALY=$(realpath "${1:-${TESSALY:-$ROOT/build/tessaly}}")
SCAN_MIB=${SCAN_MIB:-1024}
SLOW_MIB=${SLOW_MIB:-$((SCAN_MIB / 4))}
[ "$SLOW_MIB" -ge 128 ] || SLOW_MIB=128
DELAY_MS=${DELAY_MS:-1}
PY=/usr/bin/python3
[ -x "$TESSALY" ] || { echo "missing $TESSALY" >&2; exit 1; }
require_tools mkfs.fat mcopy sfdisk losetup blockdev cmp dd
[ "$(id -u)" -eq 0 ] || { echo "needs root (loop devices, FUSE)" >&2; exit 1; }
[ -c /dev/fuse ] || { echo "no /dev/fuse" >&2; exit 1; }
"$PY" -c 'import fusepy' 2>/dev/null || { echo "no python3-fusepy" >&2; exit 1; }

DIR=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-slow-device.XXXXXX")
LOOP=
FUSE_PID=
cleanup() {
  [ -n "$LOOP" ] && losetup -d "$LOOP" 2>/dev/null || true
  if [ -n "$FUSE_PID" ]; then
    fusermount3 -u "$DIR/mnt" 2>/dev/null || umount -l "$DIR/mnt" 2>/dev/null || true
    wait "$FUSE_PID" 2>/dev/null || true
  fi
  rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

DISK=$DIR/disk.img
sh "$HERE/make_layout_disk.sh" "$DISK" "$SLOW_MIB" > "$DIR/layout.txt"
mkdir "$DIR/mnt"
"$PY" "$ROOT/tests/fixtures/failing_disk.py" "$DISK" "$DIR/mnt" --delay "$(echo "$DELAY_MS / 1000" | bc -l)" \
  2>"$DIR/fuse.err" &
FUSE_PID=$!
n=0
while [ ! -e "$DIR/mnt/disk" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
[ -e "$DIR/mnt/disk" ] || { echo "the FUSE file did not appear: $(cat "$DIR/fuse.err")" >&2; exit 1; }
LOOP=$(losetup -f --show -r "$DIR/mnt/disk")
flush() { blockdev --flushbufs "$LOOP"; rm -f "$DIR/copy.img" "$DIR/copy.img.badsectors" "$DIR/dd.img"; }

# What the work must find, untimed.
"$TESSALY" --json scan "$LOOP" > "$DIR/scan.json" 2>/dev/null || true
python3 - "$DIR/scan.json" "$DIR/layout.txt" <<'EOF'
import json, sys
text = open(sys.argv[1]).read().strip()
try:
    parts = json.loads(text)
    parts = parts if isinstance(parts, list) else [parts]
except ValueError:
    parts = [json.loads(line) for line in text.splitlines() if line.strip()]
layout = dict(line.split(None, 1) for line in open(sys.argv[2]).read().splitlines())
want = {int(x) for x in layout["partitions"].split()}
found = {p["startOffset"] for p in parts if p.get("fsName") == "FAT32"}
if not want <= found:
    sys.exit("the scan did not rebuild the partitions at %s (found %s)" % (sorted(want), sorted(found)))
EOF

BEFORE_RUN=flush
measure dd_null dd if="$LOOP" of=/dev/null bs=2M
measure scan "$TESSALY" scan "$LOOP"
measure dd_copy dd if="$LOOP" of="$DIR/dd.img" bs=2M
measure copy "$TESSALY" backup "$LOOP" --to "$DIR/copy.img"
cmp -s "$DISK" "$DIR/copy.img" || { echo "the copy differs from the disk" >&2; exit 1; }
BEFORE_RUN=

mb=$(echo "$SLOW_MIB * 1.048576" | bc -l)
rate() { printf '%.0f MB/s' "$(echo "$mb / $1" | bc -l)"; }
printf 'dd %.3f s, scan %.3f s, dd to a file %.3f s, backup %.3f s\n' "$best_dd_null" "$best_scan" \
  "$best_dd_copy" "$best_copy"
printf 'RESULT deep scan of a %d MiB device with %s ms per read vs dd bs=2M|%.3f s, %s|%.3f s, %s|%s|<= 1.05\n' \
  "$SLOW_MIB" "$DELAY_MS" "$best_scan" "$(rate "$best_scan")" "$best_dd_null" "$(rate "$best_dd_null")" \
  "$(ratio "$best_scan" "$best_dd_null")"
printf 'RESULT backup of a %d MiB device with %s ms per read vs dd bs=2M to a file|%.3f s, %s|%.3f s, %s|%s|<= 1.05\n' \
  "$SLOW_MIB" "$DELAY_MS" "$best_copy" "$(rate "$best_copy")" "$best_dd_copy" "$(rate "$best_dd_copy")" \
  "$(ratio "$best_copy" "$best_dd_copy")"
