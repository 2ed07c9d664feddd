# The Windows build of the command line gives the same JSON as this build:
# `partitions` and `ls -r` of every partition of the sample image, run through
# wine. Runs only where a Windows cross build is named by TESSALY_WINDOWS_BUILD
# (scripts/test_windows.sh builds it and runs this script); elsewhere, as in
# the Linux test run, it skips, so it never compares with a stale build.
. "$2/tests/cli/lib.sh"
WINBUILD=${TESSALY_WINDOWS_BUILD:-}
EXE="$WINBUILD/tessaly.exe"
WINE=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
if [ -z "$WINBUILD" ] || [ ! -f "$EXE" ] || [ ! -x "$WINE" ]; then
  echo "skipped: no Windows build named (TESSALY_WINDOWS_BUILD), or no wine64"
  exit 0
fi
export WINEPREFIX=${WINEPREFIX:-$WINBUILD/wineprefix} WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "skipped: the wine prefix $WINEPREFIX is not made (scripts/test_windows.sh makes it)"
  exit 0
fi
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
make_sample

# The image as Windows names it: wine's drive Z: is the Unix root.
WINIMG=$("$WINE" winepath -w "$IMG" 2>/dev/null | tr -d '\r')
[ -n "$WINIMG" ] || { fail "winepath gave no Windows path for $IMG"; finish; }

# Compares the JSON of `COMMAND IMAGE ARGS...`; the image's path is the one
# text that differs (its Unix and its Windows form), so both are set to one
# word before comparing.
same_json() {
  command=$1; shift 2
  "$TESSALY" --json --quiet "$command" "$IMG" "$@" >"$WORK/linux.json" 2>"$WORK/linux.err" || true
  "$WINE" "$EXE" --json --quiet "$command" "$WINIMG" "$@" 2>"$WORK/win.err" | tr -d '\r' >"$WORK/win.json" || true
  norm() { jq -S --arg a "$IMG" --arg b "$WINIMG" 'walk(if type == "string" and (. == $a or . == $b) then "IMAGE" else . end)' "$1"; }
  if ! norm "$WORK/linux.json" >"$WORK/linux.norm" 2>/dev/null || [ ! -s "$WORK/linux.norm" ]; then
    fail "tessaly $command $*: the Linux build gave no JSON ($(head -c 300 "$WORK/linux.err"))"; return
  fi
  if ! norm "$WORK/win.json" >"$WORK/win.norm" 2>/dev/null || [ ! -s "$WORK/win.norm" ]; then
    fail "tessaly.exe $command $*: no JSON ($(head -c 300 "$WORK/win.err"))"; return
  fi
  cmp -s "$WORK/linux.norm" "$WORK/win.norm" ||
    fail "tessaly.exe $command $*: JSON differs: $(diff "$WORK/linux.norm" "$WORK/win.norm" | head -20)"
}

same_json partitions IMAGE
for p in Partition0 Partition1 Partition2; do
  same_json ls IMAGE "$p" -r
done
finish
