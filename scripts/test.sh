#!/usr/bin/env bash
# Builds everything and runs every test; then checks that the Release configuration, the one
# users and packagers build, builds too. Ends with CTest's summary line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
# The programs only: the tests are built and run above.
BUILD_DIR=${RELEASE_BUILD_DIR:-$root/build-release} BUILD_TYPE=Release \
  BUILD_TARGETS="tolvane-config tolvane-cli tolvane-sim tolvane-bootsim" "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
