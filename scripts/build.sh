#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR); BUILD_TARGETS (space separated)
# builds only those targets. Options (-DNAME=VALUE ...) are handed to cmake, which configures
# again with them; without options the first configuration stays as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
elif (($#)); then
  cmake -S "$root" -B "$build" "$@"
fi
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
