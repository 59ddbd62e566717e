#!/usr/bin/env bash
# Without options: checks the formatting; builds everything and runs every test; makes the
# Debian package of the programs just tested and checks it; builds the model core for Windows
# and runs its tests under Wine; runs the tests of our own code again under AddressSanitizer and
# UBSan; runs each fuzzer briefly. FUZZ_SECONDS (default 20) sets the fuzzers' time; 0 leaves
# them out. TEST_JOBS (default four per core) sets how many tests run at once.
#
# --quick: the edit-compile-test loop. Builds the unit tests in the development build and runs
# the tests labelled unit (model and engine code, a few seconds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
export QT_QPA_PLATFORM=offscreen
# The tests mostly wait: on simulated serial lines, time-outs and other processes (at one test
# per core they kept the processor 18 % busy). Four per core fill the waits.
test_jobs=${TEST_JOBS:-$(($(nproc) * 4))}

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
(cd "$build" && ctest --output-on-failure -j"$test_jobs" --timeout 600)

# The package holds the programs the tests above ran (optimised, stripped by CPack), so a second
# compile of everything in the Release configuration would check nothing more.
step "Debian package of the tested build"
deb=$(BUILD_DIR=$build "$root/scripts/package.sh" | tail -n 1)
"$root/tests/package/check_package.sh" "$deb"

# The model core cross-compiled with MinGW-w64 (no Qt), its unit tests run under Wine: the
# Win32 file calls and everything that differs on Windows (32-bit long, paths, errors).
step "Windows core build and tests under Wine"
"$root/scripts/test-windows-core.sh"

step "AddressSanitizer and UBSan build and tests"
# The sanitizers instrument our libraries and programs; the tests' own code is built as above
# and comes from the compiler cache (CMakeLists.txt, tests/CMakeLists.txt). They run the tests
# of our own code: model, engines, platform, CLI, simulators, files (every test not labelled
# gui). The window tests (label gui) drive the same engines through widgets, so under the
# sanitizers they would mostly check Qt's widgets a second time at several times the cost; they
# run once, in the development build above.
BUILD_DIR=$asan_build BUILD_TARGETS=tolvane_non_gui_tests "$root/scripts/build.sh" \
  -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCH=OFF
(
  cd "$asan_build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
  ctest --output-on-failure -j"$test_jobs" --timeout 900 -LE '^gui$'
)

if [ "${FUZZ_SECONDS:-20}" != 0 ]; then
  step "Fuzzers, ${FUZZ_SECONDS:-20} s each"
  "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
fi
step_end
printf '\n==== All tests passed (%s)\n' "$(date +%T)"
