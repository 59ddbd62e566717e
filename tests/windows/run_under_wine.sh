#!/bin/sh
# Runs a Windows program of a cross build under Wine: run_under_wine.sh PROGRAM.exe [ARG...]
# (CMAKE_CROSSCOMPILING_EMULATOR of cmake/mingw-w64-x86_64.cmake, so CTest and the GoogleTest
# helpers start every test program through it).
#
# The Wine prefix is the folder "wine" of the build folder that holds the program (the first
# folder above it with a CMakeCache.txt), or $WINEPREFIX when set: nothing goes to ~/.wine, and
# removing the build folder removes it. It is made on first use, under a lock, so that tests
# started in parallel do not make it twice. No display is needed: the test programs are console
# programs, and Wine's own dialogs (Mono and Gecko installers) are turned off.
set -eu
program=$1
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
    dir=$(dirname "$dir")
  done
  [ -f "$dir/CMakeCache.txt" ] || dir=${TMPDIR:-/tmp}/tolvane-wine-$(id -u)
  WINEPREFIX=$dir/wine
fi
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [ ! -x "$wine" ]; then
  echo "run_under_wine.sh: $wine is missing (Debian package wine64)" >&2
  exit 1
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock -w 300 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout 300 "$wine" wineboot --init >/dev/null 2>&1 </dev/null
      timeout 60 "$wineserver" --wait
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# The first program in a prefix starts Wine's server and its services (services.exe,
# explorer.exe, ...), which keep running with that program's output pipes: CTest would then wait
# for them (about half a minute) after the test ended. So they are started here, with their
# output going nowhere, by a command of Wine's own that does nothing; the server stays for 30 s
# after its last program, so the next test finds them running.
"$wineserver" --persistent=30 </dev/null >/dev/null 2>&1 || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
