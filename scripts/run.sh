#!/usr/bin/env bash
# Builds and starts the configuration window.
#   --demo   also start one simulated module on 127.0.0.2 so "搜索" finds something; without a
#            display, run the demo through tolvane-cli instead (scripts/headless_demo.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
demo=0
args=()
for a in "$@"; do
  if [ "$a" = "--demo" ]; then demo=1; else args+=("$a"); fi
done
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if [ "$demo" = 1 ]; then
    echo "No display found: running the demo through tolvane-cli instead of the window."
    exec "$root/scripts/headless_demo.sh" "$build"
  fi
  echo "No display found: starting the window under Xvfb (xvfb-run)." >&2
  exec xvfb-run -a "$0" "$@"
fi
sim_pid=
if [ "$demo" = 1 ]; then
  coproc SIM { exec "$build/tools/module_sim/tolvane-sim" --first-ip 127.0.0.2 --modules 1; }
  sim_pid=$SIM_PID
  if read -r ready <&"${SIM[0]}"; then
    echo "$ready"
  else
    echo "The simulated module did not start (is another one already running?); opening the window alone." >&2
  fi
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
  export TOLVANE_LOCAL_ADDRESSES=127.0.0.1
fi
"$build/src/app/tolvane-config" "${args[@]}"
