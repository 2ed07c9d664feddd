#!/bin/sh
# The Windows build: cross-builds the engine, tessaly.exe and the engine's
# unit tests with mingw-w64 (x86_64), runs the tests under wine64 on the test
# disks the Linux build made, and compares tessaly.exe's JSON with the Linux
# build's (tests/cli/test_windows_cli.sh). With TESSALY_WINDOWS_I686=1 the
# 32-bit build (engine and tessaly.exe, no tests) is made too.
#
# usage: scripts/test_windows.sh [LINUX_BUILD_DIR]   (default: build)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
LINUX_BUILD=${1:-build}
WINBUILD=${TESSALY_WINDOWS_BUILD:-$ROOT/build-win64}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
WINE=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}

# -O0 without debug information: the tests need no more, and it compiles a
# third faster than -O1 -g.
cmake -S . -B "$WINBUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 >/dev/null
cmake --build "$WINBUILD" -j "$JOBS" --target tessaly tessaly_unit_tests
if [ "${TESSALY_WINDOWS_I686:-0}" = 1 ]; then
  cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTESSALY_BUILD_TESTS=OFF >/dev/null
  cmake --build build-win32 -j "$JOBS" --target tessaly
fi

# One wine prefix for this build, made once; wine says nothing but errors.
export WINEPREFIX="$WINBUILD/wineprefix" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE" wineboot -i >/dev/null 2>&1
  "$WINESERVER" -w
fi

# The four test disks (FAT16, FAT32, exFAT, NTFS) need mkfs, mtools, losetup
# and FUSE: the Linux test program makes them into its cache on first use
# (the volume tests touch all four), and the Windows tests read them there.
"$LINUX_BUILD/tessaly_unit_tests" --gtest_filter='FileSystems/VolumeTest.*' >/dev/null
export TESSALY_TEST_VOLUMES="${TMPDIR:-/tmp}/tessaly-test-volumes-$(id -u)"

# Tests whose fixtures Linux tools make at test time (the rest that need one
# skip themselves with the reason): the container images (ewfacquire,
# qemu-img), real volumes of other file systems (mkfs.xfs, mkreiserfs ...),
# and checks that use mkdir, touch or tmpfs beside the engine's work.
LINUX_TOOL_TESTS="ContainerImagesTest.*:Formats/EveryContainer.*:FsDetect.RealVolumes"
LINUX_TOOL_TESTS="$LINUX_TOOL_TESTS:PartitionTablesTest.ParsingNeverWritesTheImage:SaveCarvedTest.*"
LINUX_TOOL_TESTS="$LINUX_TOOL_TESTS:SaveTargetTest.NamesNeverLeadOutOfTheTargetFolder"

status=0
"$WINE" "$WINBUILD/tessaly_unit_tests.exe" --gtest_brief=1 --gtest_filter="-$LINUX_TOOL_TESTS" || status=1
TESSALY_WINDOWS_BUILD="$WINBUILD" sh tests/cli/test_windows_cli.sh "$LINUX_BUILD/tessaly" "$ROOT" || status=1
exit $status
