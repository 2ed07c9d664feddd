#!/bin/sh
# Screenshots of the desktop program: set-up, build TessalyForWindows, make the
# sample disk image, start the program on it under a virtual X server and save
# pictures of its main window into out/screenshots/: main-window.png as it
# opens and partition-selected.png with the first partition selected.
#
# usage: scripts/screenshots.sh          (BUILD_DIR=DIR to build elsewhere than build/)
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PROGRAM=$BUILD_DIR/src/ui/TessalyForWindows
SHOTS=out/screenshots
IMG=out/sample.img

# Second stage: runs inside xvfb-run with DISPLAY set to the virtual screen.
if [ "${TESSALY_SHOTS_INSIDE:-}" = 1 ]; then
  # The window title is UTF-8; xwininfo prints it as such in a UTF-8 locale.
  find_main_window() {
    xwininfo -root -tree 2>/dev/null | grep -F -- ' - Tessaly ' | grep -F '1280x800' |
      head -n 1 | awk '{print $1}'
  }
  "$PROGRAM" "$IMG" >"$SHOTS/program.log" 2>&1 &
  pid=$!
  # The splash window enumerates the disks first; wait up to 60 s for the main window.
  win=""
  tries=0
  while [ -z "$win" ] && [ "$tries" -lt 120 ]; do
    kill -0 "$pid" 2>/dev/null || { echo "TessalyForWindows ended early:" >&2; cat "$SHOTS/program.log" >&2; exit 1; }
    sleep 0.5
    tries=$((tries + 1))
    win=$(find_main_window)
  done
  if [ -z "$win" ]; then
    echo "the main window did not appear within 60 s" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  # Let the image be opened, the device tree filled and the log written.
  sleep 3
  import -window "$win" "$SHOTS/main-window.png"
  # Select Partition0, the first row under the image in the device tree, so
  # that the properties pane shows the partition's fields.
  xdotool mousemove --window "$win" 70 169 click 1
  sleep 1.5
  import -window "$win" "$SHOTS/partition-selected.png"
  # filetype-tab.png: carve the disk from the device row's context menu
  # ("文件类型提取", its fifth entry; the dialog starts with every type
  # checked), open the carved files' partition (the row after Partition2)
  # and show its JPG0 folder.
  xdotool mousemove --window "$win" 70 151 click 3
  sleep 1
  xdotool mousemove --window "$win" 110 ${FILETYPE_MENU_Y:-260} click 1
  sleep 1.5
  dlg=$(xdotool search --name '^文件类型$' | head -n 1)
  if [ -n "$dlg" ]; then
    eval "$(xdotool getwindowgeometry --shell "$dlg")"
    xdotool mousemove --window "$dlg" $((WIDTH - 50)) $((HEIGHT - 22)) click 1  # "确定"
  fi
  sleep 4
  xdotool mousemove --window "$win" 70 223 click --repeat 2 1
  sleep 3
  xdotool mousemove --window "$win" 31 169 click 1  # expand "Root"
  sleep 1
  xdotool mousemove --window "$win" 110 187 click 1  # select "JPG0"
  sleep 1.5
  import -window "$win" "$SHOTS/filetype-tab.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  # scan-panel.png: the scan panel in the middle of a deep scan. The sample
  # disk at the start of a sparse 6 GiB image whose table is zeroed, so the
  # scan runs for some seconds and finds the sample's volumes at once.
  SCANIMG=out/scan-demo.img
  rm -f "$SCANIMG"
  truncate -s 6G "$SCANIMG"
  dd if="$IMG" of="$SCANIMG" bs=1M conv=notrunc status=none
  dd if=/dev/zero of="$SCANIMG" bs=512 count=1 conv=notrunc status=none
  "$PROGRAM" "$SCANIMG" >"$SHOTS/program-scan.log" 2>&1 &
  pid=$!
  win=""
  tries=0
  while [ -z "$win" ] && [ "$tries" -lt 120 ]; do
    sleep 0.5
    tries=$((tries + 1))
    win=$(find_main_window)
  done
  [ -n "$win" ] || { echo "the main window did not appear for the scan picture" >&2; kill "$pid" 2>/dev/null; exit 1; }
  sleep 3
  # Select the image's row, press the "扫描" toolbar button, start with the
  # dialog's default button and take the picture while the scan runs.
  xdotool mousemove --window "$win" 70 150 click 1
  sleep 1
  xdotool mousemove --window "$win" 201 55 click 1
  dialog=""
  tries=0
  while [ -z "$dialog" ] && [ "$tries" -lt 40 ]; do
    sleep 0.5
    tries=$((tries + 1))
    dialog=$(xdotool search --name '扫描参数' 2>/dev/null | head -n 1) || true
  done
  [ -n "$dialog" ] || { echo "the scan dialog did not appear" >&2; kill "$pid" 2>/dev/null; exit 1; }
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key Return
  sleep 3
  import -window "$win" "$SHOTS/scan-panel.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$SCANIMG"
  exit 0
fi

./scripts/bootstrap.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target TessalyForWindows
mkdir -p "$SHOTS"
sh tests/fixtures/make_sample_image.sh "$IMG"
rm -f "$SHOTS"/*.png

# A UTF-8 locale so that Qt and xwininfo handle the Chinese window texts;
# fonts-noto-cjk (from bootstrap.sh) draws them.
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb TESSALY_SHOTS_INSIDE=1
xvfb-run -a -s "-screen 0 1280x800x24" sh scripts/screenshots.sh
echo "Screenshots:"
ls -l "$SHOTS"/*.png
