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

# Each stage's wall time, printed as a table when the script ends, passed or failed, so that a
# slow stage shows at a glance.
stage_names=()
stage_seconds=()
stage_started=
step_end() {
  if [ -n "$stage_started" ]; then
    stage_seconds+=($((SECONDS - stage_started)))
    stage_started=
  fi
}
step() {
  step_end
  printf '\n==== %s (%s)\n' "$1" "$(date +%T)"
  stage_names+=("$1")
  stage_started=$SECONDS
}
stage_table() {
  step_end
  ((${#stage_names[@]})) || return 0
  printf '\n%-45s %8s\n' "Stage" "Seconds"
  local i total=0
  for i in "${!stage_names[@]}"; do
    printf '%-45s %8s\n' "${stage_names[i]}" "${stage_seconds[i]}"
    total=$((total + stage_seconds[i]))
  done
  printf '%-45s %8s\n' "Total" "$total"
}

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

trap stage_table EXIT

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
# The sanitizers run the tests of our own code: model, engines, platform, CLI, simulators,
# files (every test not labelled gui). The window tests (label gui) drive the same engines
# through widgets, so under the sanitizers they would mostly check Qt's widgets a second time
# at several times the cost; they run once, in the development build above.
BUILD_DIR=$asan_build BUILD_TARGETS=tolvane_non_gui_tests "$root/scripts/build.sh" \
  -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
(
  cd "$asan_build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
  ctest --output-on-failure -j"$(nproc)" --timeout 900 -LE '^gui$'
)

if [ "${FUZZ_SECONDS:-20}" != 0 ]; then
  step "Fuzzers, ${FUZZ_SECONDS:-20} s each"
  "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
fi
step_end
printf '\n==== All tests passed (%s)\n' "$(date +%T)"
