#!/usr/bin/env bash
# Builds the Release configuration into build-release/ and makes the Debian package there with
# CPack; prints the package's path on the last line. With BUILD_DIR naming a configured build
# folder, packages that build as it is configured (scripts/test.sh packages the tested build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
BUILD_DIR=$build BUILD_TYPE=Release \
  BUILD_TARGETS="tolvane-config tolvane-cli tolvane-sim tolvane-bootsim tolvane_man_pages tolvane_changelog" \
  "$root/scripts/build.sh"
rm -f "$build"/tolvane-config_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tolvane-config_*.deb)
echo "$deb"
