#!/bin/sh
# Installs what is missing, builds the normal and the sanitizer build, and
# runs every test in both.
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON -DTESSALY_BUILD_UI=OFF -DTESSALY_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
# Both suites run even when the first fails, so one run shows every failure.
status=0
echo "== tests (release build)"
ctest --test-dir build --output-on-failure -j "$JOBS" || status=1
echo "== tests (ASan + UBSan build)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" || status=1
exit $status
