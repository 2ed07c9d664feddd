#!/bin/sh
# Runs every fuzz harness for a set time and prints one row per target:
# executions, executions per second, findings (crash, leak, timeout and
# out-of-memory inputs saved). Harnesses run side by side, JOBS at a time.
# The committed seeds (fuzz/corpus/TARGET) are read, never written; new
# inputs, findings and logs go under WORK. Exit status 1 when anything was
# found (the row names the folder holding the inputs).
# With -n, a target also stops after RUNS executions (whichever comes first).
# Usage: fuzz/run_all.sh [-t SECONDS] [-n RUNS] [-j JOBS] [-w WORK] [-b BUILD_DIR] [TARGET ...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
seconds=60
max_runs=-1
jobs=$(nproc 2>/dev/null || echo 2)
work=${TMPDIR:-/tmp}/tessaly-fuzz
build=$here/../build-fuzz
while getopts t:n:j:w:b: opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    n) max_runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    w) work=$OPTARG ;;
    b) build=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(cd "$build" && pwd)
if [ $# -eq 0 ]; then
  set --
  for source in "$here"/fuzz_*.cpp; do set -- "$@" "$(basename "$source" .cpp)"; done
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The longest input of each target: the mount, scan and command-line inputs
# reach well past 128 KiB into full-size FATs and data areas.
max_len() {
  case $1 in
    fuzz_texts | fuzz_split_raw_naming) echo 4096 ;;
    fuzz_update_descriptor) echo 65536 ;;
    fuzz_ntfs_record | fuzz_scan_info | fuzz_scan_chunk | fuzz_carve_signatures | fuzz_qcow_cluster_map | fuzz_vhd_block_map | fuzz_qcow_cluster_decoder) echo 65536 ;;
    fuzz_scan) echo 2097152 ;;
    *) echo 1048576 ;;
  esac
}

# The container harnesses run C libraries that size some buffers from the
# file (libewf: a chunk's stored size, up to 4 GiB in a damaged table) and
# that keep the buffer of a chunk they failed to read (libewf, about 0.7 MiB
# an input). Their allocations fail above a cap, which the libraries report
# as a read error, and they get room for that leak over a minute's run,
# instead of an out-of-memory finding in code that is not ours; faults of
# our own still show, as crashes. The EWF cap is 64 MiB: no chunk that an
# acquisition tool writes comes near it (16 MiB at most), while the sanitizer
# takes seconds to map and clear each buffer of a gigabyte, which made single
# inputs run past the time limit.
allocation_options() {
  case $1 in
    fuzz_ewf_image) echo "max_allocation_size_mb=64:" ;;
    fuzz_vm_image) echo "max_allocation_size_mb=1024:" ;;
  esac
}
# The time one input may take before it counts as a hang. libvmdk and libewf
# grow their tables one entry at a time with realloc, which the sanitizer
# turns into a fresh mapping and a full copy per entry: an image of a few
# hundred kilobytes whose tables list tens of thousands of entries takes
# 30 s and more there (under 0.1 s in the release build), so their harnesses
# get a longer limit. A loop that never ends still shows.
time_limit() {
  case $1 in
    fuzz_ewf_image | fuzz_vm_image) echo 150 ;;
    *) echo 30 ;;
  esac
}
memory_limit() {
  case $1 in
    fuzz_ewf_image | fuzz_vm_image) echo 4096 ;;
    *) echo 2048 ;;
  esac
}

run_one() {
  target=$1
  name=${target#fuzz_}
  dir=$work/$name
  mkdir -p "$dir/corpus" "$dir/artifacts"
  seeds=$here/corpus/$name
  [ -d "$seeds" ] || seeds=
  # The harnesses save files into TMPDIR; each target gets its own, emptied
  # after. In memory where the system has it: a disk file system spends more
  # on creating and deleting the saved files than the harness on its input.
  scratch=$dir/tmp
  # (with room to spare: a container's /dev/shm may hold only 64 MiB).
  if [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt 1048576 ]; then
    scratch=$(mktemp -d /dev/shm/tessaly-fuzz-$name.XXXXXX)
  fi
  mkdir -p "$scratch"
  TMPDIR=$scratch ASAN_OPTIONS=$(allocation_options "$target")detect_leaks=1:allocator_may_return_null=1 \
    "$build/$target" -max_total_time="$seconds" -runs="$max_runs" -max_len="$(max_len "$target")" -timeout="$(time_limit "$target")" \
    -rss_limit_mb="$(memory_limit "$target")" -malloc_limit_mb="$(memory_limit "$target")" -print_final_stats=1 -reload=0 -close_fd_mask=3 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" $seeds > "$dir/log.txt" 2>&1 || true
  rm -rf "$scratch"
}

if [ "${RUN_ALL_ONE:-}" != "" ]; then run_one "$RUN_ALL_ONE"; exit 0; fi
for target in "$@"; do
  [ -x "$build/$target" ] || { echo "missing harness $build/$target (build with -DTESSALY_FUZZ=ON)" >&2; exit 2; }
done
printf '%s\n' "$@" | xargs -P "$jobs" -I{} env RUN_ALL_ONE={} "$0" -t "$seconds" -n "$max_runs" -w "$work" -b "$build"

status=0
printf '%-24s %14s %10s %9s\n' target executions exec/s findings
for target in "$@"; do
  dir=$work/${target#fuzz_}
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -n 1)
  persec=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log.txt" | tail -n 1)
  # Crash, leak, timeout and out-of-memory inputs are findings. A unit that
  # only ran slower than libFuzzer's report threshold (10 s) is kept and
  # named, but it is not a fault: the time limit catches a real hang.
  found=$(find "$dir/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$dir/artifacts" -type f -name 'slow-unit-*' | wc -l)
  # A harness that died outside an input (it saves no artifact) is a finding too.
  if [ -z "$runs" ]; then
    [ "$found" -gt 0 ] || found=1
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p; s/^#\([0-9]*\).*/\1/p' "$dir/log.txt" | tail -n 1)
    runs=${runs:--}
    persec=-
  fi
  printf '%-24s %14s %10s %9s\n' "$target" "$runs" "$persec" "$found"
  [ "$slow" -eq 0 ] || echo "  $slow slow inputs (not findings) in $dir/artifacts"
  if [ "$found" -gt 0 ]; then
    status=1
    echo "  findings in $dir/artifacts (log: $dir/log.txt)"
  fi
done
exit $status
