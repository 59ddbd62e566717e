#!/usr/bin/env bash
# Builds the model core (problem, protocol, settings, paramfile, command_table, bootloader) and
# its tests for Windows with MinGW-w64 (preset windows-core: cmake/mingw-w64-x86_64.cmake,
# static linking, no Qt) into build-windows-core/ (or $WINDOWS_BUILD_DIR), and runs the tests
# under Wine (tests/windows/run_under_wine.sh; its prefix lives in the build folder). No display
# is needed. TEST_JOBS (default two per core) sets how many test programs run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build-windows-core}
test_jobs=${TEST_JOBS:-$(($(nproc) * 2))}
"$root/scripts/install-deps.sh" --windows
cd "$root"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset windows-core -B "$build"
fi
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$test_jobs" --timeout 600
