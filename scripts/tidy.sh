#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over our sources in src/ and tools/, with the
# compile commands of the development build (build/ or $BUILD_DIR; built first when missing).
# Prints the findings and exits 1 when there are any; arguments narrow the files (regular
# expressions over their paths, e.g. scripts/tidy.sh src/bootloader/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -f "$build/compile_commands.json" ]; then
  "$root/scripts/build.sh"
fi
patterns=("$@")
((${#patterns[@]})) || patterns=("$root/(src|tools)/.*\.cpp$")
log=$(mktemp)
db=$(mktemp -d)
trap 'rm -rf "$log" "$db"' EXIT
# GCC-only options that clang's driver refuses outright (not warnings, so no -Wno- helps).
sed 's/ -fno-gnu-unique//g' "$build/compile_commands.json" >"$db/compile_commands.json"
# The compile commands are GCC's: clang ignores its warning options, and no warning stops a file.
run-clang-tidy -p "$db" -j"$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  -extra-arg=-Wno-error "${patterns[@]}" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$log" || true
grep -v -E '^(clang-tidy-[0-9]+ |Running clang-tidy|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Enabled checks:)' "$log" |
  sed '/^$/d' || true
if grep -q -E '(^|: )(warning|error): ' "$log"; then
  echo "clang-tidy: $(grep -c -E '(^|: )(warning|error): ' "$log") findings (lines above)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
