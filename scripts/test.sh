#!/usr/bin/env bash
# Without options: checks the formatting; builds everything
# and runs every test, then again under AddressSanitizer and UBSan; makes the Debian package
# from the Release configuration and checks it; runs each fuzzer briefly. FUZZ_SECONDS (default
# 20) sets the fuzzers' time; 0 leaves them out.
#
# --quick: the edit-compile-test loop. Builds the unit tests in the development build and runs
# the tests labelled unit (model and engine code, a few seconds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
export QT_QPA_PLATFORM=offscreen
step() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }

case "${1:-}" in
  "") ;;
  --quick)
    BUILD_TARGETS=tolvane_unit_tests "$root/scripts/build.sh"
    cd "$build" && exec ctest --output-on-failure -j"$(nproc)" -L '^unit$'
    ;;
  *)
    echo "usage: $0 [--quick]" >&2
    exit 2
    ;;
esac

# The formatter's verdict first: it takes seconds and names the files to fix.
step "Formatting"
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"

step "Development build and tests"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 600)

step "Release build and Debian package"
deb=$(BUILD_DIR=${RELEASE_BUILD_DIR:-$root/build-release} "$root/scripts/package.sh" | tail -n 1)
"$root/tests/package/check_package.sh" "$deb"

step "AddressSanitizer and UBSan build and tests"
# -O1 and line tables only: half the compile time of -O2 -g, and still readable reports.
BUILD_DIR=$asan_build "$root/scripts/build.sh" -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
(
  cd "$asan_build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
  ctest --output-on-failure -j"$(nproc)" --timeout 900
)

if [ "${FUZZ_SECONDS:-20}" != 0 ]; then
  step "Fuzzers, ${FUZZ_SECONDS:-20} s each"
  "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
fi
step "All tests passed"
