#!/bin/sh
# The desktop program's mount and save against `tessaly save` on the
# many-small-files NTFS image of bench/make_ntfs_many_files.sh, in one run;
# prints the times and the ratio desktop / command line.
#
#   [BUILD=./build] [FILES=100000] [PER_DIR=1000] [RUNS=3] [OUT_ROOT=/dev/shm] \
#     sh bench/ui/ui_vs_cli.sh [IMAGE]
#
# An IMAGE given that exists is reused; one given that does not exist is made
# there and kept; without IMAGE one is made under TMPDIR and removed
# afterwards. Making it needs root (loop device, ntfs-3g).
set -eu

HERE=$(dirname "$(realpath "$0")")
BUILD=$(realpath "${BUILD:-./build}")
FILES=${FILES:-100000}
PER_DIR=${PER_DIR:-1000}
RUNS=${RUNS:-3}
OUT_ROOT=${OUT_ROOT:-/dev/shm}
BENCH=$BUILD/src/ui/ui_save_driver
[ -x "$BENCH" ] || { echo "missing $BENCH (build with -DTESSALY_BUILD_UI=ON)" >&2; exit 1; }
[ -x "$BUILD/tessaly" ] || { echo "missing $BUILD/tessaly" >&2; exit 1; }

TEMP=
cleanup() { if [ -n "$TEMP" ]; then rm -f "$TEMP"; fi; }
trap cleanup EXIT INT TERM
if [ $# -ge 1 ]; then
  IMAGE=$1
else
  TEMP=$(mktemp "${TMPDIR:-/tmp}/tessaly-ui-bench.XXXXXX.img")
  IMAGE=$TEMP
  rm -f "$IMAGE"
fi
[ -s "$IMAGE" ] || sh "$HERE/../make_ntfs_many_files.sh" "$IMAGE" "$FILES" "$PER_DIR"

QT_QPA_PLATFORM=offscreen "$BENCH" "$IMAGE" "$BUILD/tessaly" '#0' "$OUT_ROOT" "$RUNS"
