#!/bin/sh
# Runs every benchmark of the project and prints one table: work, our figure,
# the peer's figure, the ratio (our time / the peer's) and the goal.
#
#   sh bench/run.sh [--quick] [BUILD-DIR]      (BUILD-DIR default: build-bench)
#
# What runs (bench/README.md has the convention that lets new ones join):
#   - tessaly_bench (Google Benchmark), one row per benchmark;
#   - every executable named *_bench in BUILD-DIR (the desktop program's
#     benchmarks, run on Qt's offscreen platform), and every bench/*_vs_*.sh
#     script: each prints its rows as "RESULT work|ours|peer|ratio|goal".
# A benchmark that fails its own check (SkipWithError, a non-zero exit, no
# RESULT line) shows as FAILED in the table and makes run.sh exit 1.
#
# BUILD-DIR is configured (Release) when it has no build yet, and the
# benchmark targets are built. The peer tools (sleuthkit, testdisk for
# PhotoRec, GNU time, bc) are installed with apt-get when missing and run.sh
# runs as root; the scripts that fill images through ntfs-3g, exfat-fuse and
# loop devices need root anyway.
#
# --quick: small work (5,000 files, 128 MiB files and images, one run each,
# short benchmark times) for a run of a few minutes; its figures show that
# everything works, not how fast. The full run takes about ten minutes (8 cores).
# Images shared by the scripts are made once per run in BENCH_WORK (default:
# a temporary folder under TMPDIR, removed at the end); a BENCH_WORK given
# is kept, and its images are reused by the next run.
set -eu

HERE=$(dirname "$(realpath "$0")")
ROOT=$(dirname "$HERE")
QUICK=0
if [ "${1:-}" = --quick ]; then
  QUICK=1
  shift
fi
BUILD=$(realpath -m "${1:-$ROOT/build-bench}")

if [ $QUICK = 1 ]; then
  : "${RUNS:=1}" "${FILES:=5000}" "${PER_DIR:=500}" "${BIG_MIB:=128}" "${SAVE_MIB:=128}" "${SCAN_MIB:=256}"
  : "${CARVE_MIB:=128}" "${MIN_TIME:=0.05}"
else
  : "${RUNS:=3}" "${FILES:=100000}" "${PER_DIR:=1000}" "${BIG_MIB:=1024}" "${SAVE_MIB:=1024}" "${SCAN_MIB:=1024}"
  : "${CARVE_MIB:=1024}" "${MIN_TIME:=2}"
fi
KEEP_WORK=1
if [ -z "${BENCH_WORK:-}" ]; then
  BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-bench-run.XXXXXX")
  KEEP_WORK=0
fi
mkdir -p "$BENCH_WORK/logs"
ROWS=$BENCH_WORK/rows.txt
: > "$ROWS"
cleanup() { if [ $KEEP_WORK = 0 ]; then rm -rf "$BENCH_WORK"; fi; }
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { echo "run.sh: $*" >&2; }
LOAD=$(cut -d' ' -f1 /proc/loadavg)

# The peer tools, installed when missing (Debian package names).
missing=
command -v fls >/dev/null 2>&1 && command -v tsk_recover >/dev/null 2>&1 && command -v blkls >/dev/null 2>&1 ||
  missing="$missing sleuthkit"
command -v photorec >/dev/null 2>&1 || missing="$missing testdisk"
[ -x /usr/bin/time ] || missing="$missing time"
command -v bc >/dev/null 2>&1 || missing="$missing bc"
# shellcheck disable=SC2086 # $missing: one word per package
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    say "installing the peer tools:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q $missing >"$BENCH_WORK/logs/apt-get.log" 2>&1 ||
      { apt-get update -q >/dev/null 2>&1 && apt-get install -y -q $missing >"$BENCH_WORK/logs/apt-get.log" 2>&1; } ||
      say "could not install$missing (see the scripts' rows)"
  else
    say "missing peer tools:$missing (apt-get install -y$missing)"
  fi
fi

# The build: Release, and every benchmark target it has.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  say "configuring $BUILD (Release)"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$BENCH_WORK/logs/cmake.log" 2>&1 ||
    { cat "$BENCH_WORK/logs/cmake.log" >&2; exit 1; }
fi
targets="tessaly tessaly_bench tessaly_scan_image $(cmake --build "$BUILD" --target help 2>/dev/null |
  sed -n 's/^\([A-Za-z0-9_]*_\(bench\|driver\)\):.*/\1/p' | grep -v '^tessaly_bench$' | tr '\n' ' ')"
say "building $targets"
# shellcheck disable=SC2086 # one word per target
cmake --build "$BUILD" -j "${JOBS:-3}" --target $targets >"$BENCH_WORK/logs/build.log" 2>&1 ||
  { tail -n 30 "$BENCH_WORK/logs/build.log" >&2; exit 1; }

export BUILD TESSALY="$BUILD/tessaly" QUICK RUNS FILES PER_DIR BIG_MIB SAVE_MIB SCAN_MIB CARVE_MIB BENCH_WORK
export NTFS_MANY_IMAGE="$BENCH_WORK/ntfs-many-$FILES-$PER_DIR.img" NTFS_BIG_IMAGE="$BENCH_WORK/ntfs-big-$BIG_MIB.img"
cd "$ROOT"

# failed NAME WHY: a row that marks a benchmark that did not deliver.
failed() { echo "$1|FAILED: $2|-|-|-" >> "$ROWS"; }

# run_one NAME CMD...: runs a program or script that prints RESULT lines.
run_one() {
  name=$1
  shift
  log="$BENCH_WORK/logs/$name.log"
  say "running $name"
  start=$(date +%s)
  status=0
  "$@" >"$log" 2>&1 || status=$?
  say "  $name: exit $status after $(($(date +%s) - start)) s (log: $log)"
  if [ $status -ne 0 ]; then
    tail -n 5 "$log" | sed 's/^/    /' >&2
    failed "$name" "exit $status: $(grep -v '^RESULT ' "$log" | tail -n 1 | tr '|' '/')"
  elif ! grep -q '^RESULT ' "$log"; then
    failed "$name" "no RESULT line"
  else
    sed -n 's/^RESULT //p' "$log" >> "$ROWS"
  fi
}

# 1. Google Benchmark: each benchmark's label is its work; rates are the
# counters named *_per_second (and bytes/s as MB/s).
say "running tessaly_bench (min time $MIN_TIME s)"
status=0
"$BUILD/tessaly_bench" --benchmark_min_time="$MIN_TIME" --benchmark_out="$BENCH_WORK/gbench.json" \
  --benchmark_out_format=json >"$BENCH_WORK/logs/tessaly_bench.log" 2>&1 || status=$?
if [ $status -ne 0 ] || [ ! -s "$BENCH_WORK/gbench.json" ]; then
  tail -n 5 "$BENCH_WORK/logs/tessaly_bench.log" >&2
  failed tessaly_bench "exit $status"
else
  python3 - "$BENCH_WORK/gbench.json" >> "$ROWS" <<'EOF'
import json, sys

def number(value):
    for limit, suffix in ((1e9, " G"), (1e6, " M"), (1e3, " k")):
        if value >= limit:
            return "%.3g%s " % (value / limit, suffix)
    return "%.3g " % value

def duration(value, unit):
    seconds = value * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}.get(unit, 1e-9)
    for scale, name in ((1.0, "s"), (1e-3, "ms"), (1e-6, "us")):
        if seconds >= scale:
            return "%.3g %s" % (seconds / scale, name)
    return "%.3g ns" % (seconds / 1e-9)

for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate":
        continue
    work = (b.get("label") or b["name"]).replace("|", "/")
    if b.get("error_occurred"):
        print("%s|FAILED: %s|-|-|-" % (work, b.get("error_message", "").replace("|", "/")))
        continue
    figures = [duration(b["real_time"], b.get("time_unit", "ns"))]
    if "bytes_per_second" in b:
        figures.append("%.0f MB/s" % (b["bytes_per_second"] / 1e6))
    for key, value in b.items():
        if key.endswith("_per_second") and key not in ("bytes_per_second", "items_per_second"):
            figures.append("%s%s/s" % (number(value), key[:-len("_per_second")]))
    if "bytes_per_node" in b:
        figures.append("%.0f B per node" % b["bytes_per_node"])
    print("%s|%s|-|-|-" % (work, ", ".join(figures)))
EOF
fi

# 2. Other benchmark programs in the build (the desktop program's).
for program in $(find "$BUILD" -path '*/CMakeFiles' -prune -o -type f -name '*_bench' -perm -u+x -print | sort); do
  [ "$(basename "$program")" != tessaly_bench ] || continue
  run_one "$(basename "$program")" env QT_QPA_PLATFORM=offscreen "$program"
done

# 3. The peer-ratio scripts.
for script in "$HERE"/*_vs_*.sh; do
  run_one "$(basename "$script" .sh)" sh "$script"
done

# The table, with each goal marked met or not where it is a bound on the ratio.
python3 - "$ROWS" <<'EOF'
import sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1]) if line.strip()]
print("| work | ours | peer | ratio | goal |")
print("|---|---|---|---|---|")
for row in rows:
    row = (row + ["-"] * 5)[:5]
    work, ours, peer, ratio, goal = (cell.strip() for cell in row)
    try:
        value, bound = float(ratio), float(goal.split()[1])
        if goal.startswith("<="):
            goal += " (met)" if value <= bound else " (not met)"
        elif goal.startswith(">="):
            goal += " (met)" if value >= bound else " (not met)"
    except (ValueError, IndexError):
        pass
    print("| %s | %s | %s | %s | %s |" % (work, ours, peer, ratio, goal))
EOF
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
mode=full
[ $QUICK = 0 ] || mode=quick
echo
echo "$(nproc) cores ($cpu), $(free -g | awk '/^Mem:/ { print $2 }') GiB, load $LOAD at the start;" \
  "$(date -u '+%Y-%m-%d %H:%M UTC'); $mode run; ratio = our time / the peer's time"
if grep -q '|FAILED' "$ROWS"; then
  say "some benchmarks FAILED (logs in $BENCH_WORK/logs)"
  KEEP_WORK=1
  exit 1
fi
