#!/bin/sh
# The README's first command: set-up, build the command line, make a sample
# disk image with live and deleted files, and show what tessaly finds in it.
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tessaly
mkdir -p out
IMG=out/sample.img
sh tests/fixtures/make_sample_image.sh "$IMG"

# Each step prints the command it runs, then its output.
run() {
  echo
  echo "\$ tessaly $*"
  ./build/tessaly "$@"
}
run partitions "$IMG"
run info "$IMG"
run info "$IMG" Partition0
run hex "$IMG" Partition0 --length 64
# Live and deleted files alike; deleted entries are marked (red on a terminal).
run ls "$IMG" Partition0 -r
run ls "$IMG" Partition1 -r
# Recover the deleted files (only they pass --no-normal) into out/recovered.
rm -rf out/recovered
run save "$IMG" Partition0 --no-normal --to out/recovered/Partition0
run save "$IMG" Partition1 --no-normal --to out/recovered/Partition1
echo
echo "Recovered files:"
find out/recovered -type f -exec ls -l {} +
echo
echo "What the image holds: tests/fixtures/sample-manifest.txt"
