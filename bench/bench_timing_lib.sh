# Timing steps shared by the benchmarks that compare the tessaly command line
# with peer tools. Sourced; needs bc and GNU time (/usr/bin/time, Debian
# package "time").
#
# measure NAME CMD...: runs CMD (stdout to /dev/null) RUNS times, keeps the
# best wall time in seconds in $best_NAME and the largest peak resident set
# (KiB, GNU time's "Maximum resident set size") in $rss_NAME. Before each run
# the function named in $BEFORE_RUN (if any) is called, untimed, to give the
# command a fresh output folder. A run that fails stops the benchmark.

RUNS=${RUNS:-3}
GNU_TIME=${GNU_TIME:-/usr/bin/time}
BEFORE_RUN=

require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing tool: $tool" >&2; exit 1; }
  done
  [ -x "$GNU_TIME" ] || { echo "missing $GNU_TIME (apt-get install -y time)" >&2; exit 1; }
}

measure() {
  name=$1
  shift
  best='' peak=0 n=0
  stats=$(mktemp "${TMPDIR:-/tmp}/tessaly-bench-time.XXXXXX")
  while [ $n -lt "$RUNS" ]; do
    if [ -n "$BEFORE_RUN" ]; then "$BEFORE_RUN"; fi
    t0=$(date +%s.%N)
    status=0
    "$GNU_TIME" -v -o "$stats" "$@" >/dev/null 2>"$stats.err" || status=$?
    t1=$(date +%s.%N)
    # tessaly exits 3 when some requested files could not be saved; the run
    # still did the whole work, so its time counts.
    if [ $status -ne 0 ] && ! { [ $status -eq 3 ] && [ "$(basename "$1")" = tessaly ]; }; then
      echo "failed (exit $status): $*" >&2
      tail -n 5 "$stats.err" >&2
      rm -f "$stats" "$stats.err"
      exit 1
    fi
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$stats")
    if [ "${rss:-0}" -gt "$peak" ]; then peak=$rss; fi
    n=$((n + 1))
  done
  rm -f "$stats" "$stats.err"
  eval "best_$name=\$best rss_$name=\$peak"
}

# ratio A B: A / B with two decimals.
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

# mib KIB: KiB as MiB with one decimal.
mib() { printf '%.1f' "$(echo "$1 / 1024" | bc -l)"; }

# Sets IMAGE to the many-small-files NTFS image of make_ntfs_many_files.sh:
# the path given, else $NTFS_MANY_IMAGE, else a temporary one under TMPDIR
# (also set in TEMP_IMAGE, for the caller's trap to remove). Makes it with
# FILES and PER_DIR when it is missing, then reads it into the page cache.
#   many_files_image NAME [IMAGE]
many_files_image() {
  name=$1
  shift
  TEMP_IMAGE=
  if [ $# -ge 1 ] || [ -n "${NTFS_MANY_IMAGE:-}" ]; then
    IMAGE=${1:-$NTFS_MANY_IMAGE}
  else
    IMAGE=$(mktemp "${TMPDIR:-/tmp}/tessaly-$name-bench.XXXXXX.img")
    TEMP_IMAGE=$IMAGE
    rm -f "$IMAGE"
  fi
  if [ ! -s "$IMAGE" ]; then
    sh "$(dirname "$(realpath "$0")")/make_ntfs_many_files.sh" "$IMAGE" "$FILES" "$PER_DIR"
  fi
  sync
  cat "$IMAGE" >/dev/null
}
