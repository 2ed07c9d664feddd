# The test disk of every file system (tests/fixtures/make_volume_image.sh) and
# the four-volume scan disk (make_scan_disk.sh) give the same partition list,
# properties rows, listing, saved files, free space and log lines as the
# golden files in tests/cli/golden/disks/, whichever way the engine chooses
# the code for a file system. Times that the tools set to "now" are masked,
# and the work folder's path reads WORK in log lines.
# With GOLDEN_CAPTURE=1 the golden files are written instead of compared.
. "$2/tests/cli/lib.sh"
set -f
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
GOLDEN="$SRC/tests/cli/golden/disks"
CAPTURE=${GOLDEN_CAPTURE:-0}
[ "$CAPTURE" = 1 ] && mkdir -p "$GOLDEN"

MASK_TIMES='.created="*"|.modified="*"|.accessed="*"'

# check NAME FILE: FILE against $GOLDEN/NAME (or written there when capturing).
check() {
  if [ "$CAPTURE" = 1 ]; then
    cp "$2" "$GOLDEN/$1"
  elif [ ! -f "$GOLDEN/$1" ]; then
    fail "no golden file $1"
  else
    diff -u "$GOLDEN/$1" "$2" >"$WORK/diff" || fail "$1 differs: $(head -c 1500 "$WORK/diff")"
  fi
}
# run NAME ARGS...: tessaly's stdout to $WORK/NAME.out, its log lines (stderr)
# and exit status to $WORK/NAME.log, the work folder's path masked in both.
run() {
  run_name=$1
  shift
  set +e
  "$TESSALY" "$@" >"$WORK/$run_name.out" 2>"$WORK/$run_name.err"
  run_code=$?
  set -e
  { sed "s|$WORK|WORK|g" "$WORK/$run_name.err"; echo "exit $run_code"; } >"$WORK/$run_name.log"
  sed -i "s|$WORK|WORK|g" "$WORK/$run_name.out"
}
saved_hashes() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r md5sum); }

# disk NAME IMAGE: every partition of IMAGE listed, described, saved and its free space extracted.
disk() {
  name=$1
  img=$2
  run "$name-partitions" --json partitions "$img"
  jq -c 'del(.devicePath)' "$WORK/$name-partitions.out" >"$WORK/$name-partitions.json"
  check "$name-partitions.json" "$WORK/$name-partitions.json"
  count=$(wc -l <"$WORK/$name-partitions.json")
  p=0
  while [ "$p" -lt "$count" ]; do
    part="$name-$p"
    run "$part-info" --json info "$img" "#$p"
    jq -c 'if .key == "devicePath" then .value = "*" else . end' "$WORK/$part-info.out" >"$WORK/$part-info.json"
    cat "$WORK/$part-info.log" >>"$WORK/$part-info.json"
    check "$part-info.json" "$WORK/$part-info.json"
    run "$part-ls" --json --quiet ls "$img" "#$p" -r
    jq -c "$MASK_TIMES" "$WORK/$part-ls.out" >"$WORK/$part-ls.json" 2>/dev/null || : >"$WORK/$part-ls.json"
    cat "$WORK/$part-ls.log" >>"$WORK/$part-ls.json"
    check "$part-ls.json" "$WORK/$part-ls.json"
    run "$part-save" --quiet save "$img" "#$p" --to "$WORK/$part-save"
    { [ -d "$WORK/$part-save" ] && saved_hashes "$WORK/$part-save"; cat "$WORK/$part-save.out" "$WORK/$part-save.log"; } \
      >"$WORK/$part-save.txt"
    check "$part-save.txt" "$WORK/$part-save.txt"
    run "$part-free" --quiet freespace "$img" "#$p" --to "$WORK/$part-free.bin"
    { [ -f "$WORK/$part-free.bin" ] && md5sum <"$WORK/$part-free.bin"; cat "$WORK/$part-free.out" "$WORK/$part-free.log"; } \
      >"$WORK/$part-free.txt"
    check "$part-free.txt" "$WORK/$part-free.txt"
    p=$((p + 1))
  done
}

# FAT12, FAT16 and FAT32 need only mtools; exFAT and NTFS are filled through FUSE as root.
fuse=0
if [ "$(id -u)" -eq 0 ] && [ -e /dev/fuse ] && command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null &&
  command -v mkfs.exfat >/dev/null; then
  fuse=1
fi
for fs in fat12 fat16 fat32 exfat ntfs; do
  case $fs in exfat | ntfs) [ "$fuse" = 1 ] || { echo "$fs skipped: needs root and FUSE"; continue; } ;; esac
  if sh "$SRC/tests/fixtures/make_volume_image.sh" $fs "$WORK/$fs.img" "$WORK/$fs-work" >"$WORK/$fs-make.log" 2>&1; then
    disk "$fs" "$WORK/$fs.img"
  else
    fail "$fs disk could not be made: $(tail -5 "$WORK/$fs-make.log")"
  fi
done

# The scan disk: the partitions a deep scan and a quick scan find, and what
# the deep scan's first rebuilt volume lists.
if [ "$fuse" = 1 ]; then
  SCAN="$WORK/scan.img"
  if sh "$SRC/tests/fixtures/make_scan_disk.sh" "$SCAN" "$WORK/scan-work" >"$WORK/scan-make.log" 2>&1; then
    disk scan "$SCAN"
    for how in scan quickscan; do
      run "scan-$how" --json --quiet $how "$SCAN"
      jq -c 'del(.devicePath)' "$WORK/scan-$how.out" >"$WORK/scan-$how.json" 2>/dev/null || : >"$WORK/scan-$how.json"
      cat "$WORK/scan-$how.log" >>"$WORK/scan-$how.json"
      check "scan-$how.json" "$WORK/scan-$how.json"
    done
  else
    fail "scan disk could not be made: $(tail -5 "$WORK/scan-make.log")"
  fi
else
  echo "scan disk skipped: needs root and FUSE"
fi
finish
