#!/bin/sh
# Installs what is missing, builds the normal and the sanitizer build, and
# runs every test in both.
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
JOBS=$(nproc 2>/dev/null || echo 2)
# Debug information as line tables only (-g1): stack traces and sanitizer
# reports keep their files and lines, and each build takes about a fifth less.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j "$JOBS"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTESSALY_SANITIZE=ON -DTESSALY_BUILD_UI=OFF -DTESSALY_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
# Both suites run even when the first fails, so one run shows every failure.
status=0
echo "== tests (release build)"
ctest --test-dir build --output-on-failure -j "$JOBS" || status=1
echo "== tests (ASan + UBSan build)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" || status=1
# Windows stage: the mingw-w64 cross build of the engine, tessaly.exe and
# the engine's unit tests (x86_64), the tests run under wine64 on the test
# disks the Linux build made, and tessaly.exe's JSON compared with this build's.
echo "== Windows build (tests under wine64)"
JOBS="$JOBS" scripts/test_windows.sh build || status=1
# Fuzz stage: only the harnesses are built (clang, libFuzzer), each runs for
# 15 seconds, $(nproc) of them side by side, from the committed seeds and the
# inputs earlier runs kept in build-fuzz/runs (long runs: fuzz/run_all.sh).
echo "== fuzzing (15 s per harness)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DTESSALY_FUZZ=ON -DTESSALY_BUILD_UI=OFF -DTESSALY_BUILD_BENCH=OFF >/dev/null
ninja -C build-fuzz -j "$JOBS" $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//') >/dev/null
fuzz/run_all.sh -t 15 -j "$JOBS" -b build-fuzz -w build-fuzz/runs || status=1
exit $status
