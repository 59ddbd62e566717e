#!/usr/bin/env bash
# tolvane-cli fleet against 250 simulated modules in one tolvane-sim on loopback: each module
# gets a settings write and a 101-row table on port 1, checked by reading it back (--verify).
# Prints the total time with --fast and the default --jobs, the same plan again over the modules
# that now hold it (each table read and compared, nothing written), and the window's pace with
# --jobs 1 for 10 modules (--always-write), scaled to 250. Runs in a network namespace of its own where one can be made
# (else it binds 127.0.0.1:10006 and port 1501: do not run it beside the tests then).
#   bench/fleet/fleet_bench.sh [BUILD_DIR]
# BENCH_PARTS="fleet" or "backup" runs one part only; BENCH_WINDOW=0 leaves out the window's pace
# (over four minutes).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${TOLVANE_IN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec "$root/tests/platform/run_in_netns.sh" "$0" "$@"
fi
build=${1:-$root/build}
cli=$build/src/cli/tolvane-cli
sim=$build/tools/module_sim/tolvane-sim
work=$(mktemp -d)
modules=250
rows=101

parts=${BENCH_PARTS:-fleet backup}
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
}
start_sim() { # EXTRA_ARGS...
  stop_sim
  coproc SIM { exec "$sim" --modules "$modules" --first-ip 127.0.0.2 --quiet "$@" 2>/dev/null; }
  sim_pid=$SIM_PID
  read -r _ <&"${SIM[0]}"
}
trap 'stop_sim; rm -rf "$work"' EXIT

{
  echo "order,name,slave,register,type"
  for ((i = 0; i < rows; i++)); do
    echo "$i,R$i,$((1 + i % 7)),$((40000 + 13 * i)),$([ $((i % 3)) = 0 ] && echo 读写 || echo 只读)"
  done
} > "$work/table.csv"
"$cli" table-import "$work/table.csv" "$work/t101.par" > /dev/null

# One row per module, by the MACs the simulator counts up from 00-00-00-22-36-78.
plan() {
  echo "mac,table1,set"
  for ((i = 0; i < $1; i++)); do
    printf '00-00-00-%02X-%02X-%02X,t101.par,edtLocal_Port1=%d\n' \
      $(((0x223678 + i) >> 16 & 255)) $(((0x223678 + i) >> 8 & 255)) $(((0x223678 + i) & 255)) \
      $((2000 + i))
  done
}
plan "$modules" > "$work/all.csv"
plan 10 > "$work/ten.csv"

now() { date +%s.%N; }
run() { # PLAN REPORT ARGS...
  local plan=$1 report=$2
  shift 2
  local t0 t1 code=0
  t0=$(now)
  "$cli" --from 127.0.0.1 fleet "$plan" --verify --report "$report" "$@" > /dev/null 2>&1 || code=$?
  t1=$(now)
  local ok steps
  ok=$(grep -cE ',(ok|unchanged),' "$report" || true)
  steps=$(($(wc -l < "$report") - 1))
  awk -v a="$t0" -v b="$t1" -v c="$code" -v ok="$ok" -v n="$steps" \
    'BEGIN { printf "%8.2f s, exit %d, %d of %d steps ok or unchanged", b - a, c, ok, n }'
}

if [[ " $parts " == *" fleet "* ]]; then
start_sim
echo "fleet: $modules modules, each a settings write and a $rows-row table on port 1, --verify"
printf '  --fast, --jobs 16 (default), %d modules: %s\n' "$modules" "$(run "$work/all.csv" "$work/fast.csv" --fast)"
# Applied again: every module holds its settings and table, so each table is read to compare and
# nothing is written (the report's table1 and write steps say "unchanged").
t=$(run "$work/all.csv" "$work/again.csv" --fast)
held=$(grep -c ',write,unchanged,' "$work/again.csv" || true)
sent=$(grep -cE ',(table1|write),ok,' "$work/again.csv" || true)
printf '  again, unchanged, --fast: %s; %d modules unchanged, %d tables or blocks sent\n' "$t" "$held" "$sent"
if [ "${BENCH_WINDOW:-1}" != 0 ]; then
  t=$(run "$work/ten.csv" "$work/window.csv" --jobs 1 --always-write)
  printf '  window pace, --jobs 1, 10 modules:  %s\n' "$t"
  awk -v t="${t%% s*}" -v m="$modules" \
    'BEGIN { printf "  window pace one after another, scaled to %d modules: %.0f s (%.1f min)\n", m, t * m / 10, t * m / 600 }'
fi
# The blocks written: a few modules read back.
for ip in 127.0.0.2 127.0.0.129 127.0.0.251; do
  i=$(( ${ip##*.} - 2 ))
  got=$("$cli" --from 127.0.0.1 show "$ip" | grep -E '^(edtLocal_Port1|edtCmd_Count1)=' | tr '\n' ' ')
  echo "  $ip: $got(expected edtLocal_Port1=$((2000 + i)) edtCmd_Count1=$rows)"
done
fi

if [[ " $parts " == *" backup "* ]]; then
  start_sim --table "1=$work/t101.par"
  echo "backup: $modules modules, each a $rows-row table on port 1, --fast"
  t0=$(now)
  code=0
  "$cli" --from 127.0.0.1 backup "$work/backup" --fast --report "$work/backup.csv" > /dev/null 2>&1 || code=$?
  t1=$(now)
  saved=$(grep -c ',save,ok,' "$work/backup.csv" || true)
  awk -v a="$t0" -v b="$t1" -v c="$code" -v n="$saved" -v m="$modules" \
    'BEGIN { printf "  backup --fast, --jobs 16: %8.2f s, exit %d, %d of %d modules saved\n", b - a, c, n, m }'

  start_sim # fresh modules: default settings, no tables
  echo "restore: the backup's plan.csv onto $modules fresh modules, fleet --fast --verify"
  printf '  fleet plan.csv --fast --verify:  %s\n' "$(run "$work/backup/plan.csv" "$work/restore.csv" --fast)"
  # A few modules read back against their backup.
  for ip in 127.0.0.2 127.0.0.129 127.0.0.251; do
    i=$(( ${ip##*.} - 2 ))
    mac=$(printf '00-00-00-%02X-%02X-%02X' $(((0x223678 + i) >> 16 & 255)) \
      $(((0x223678 + i) >> 8 & 255)) $(((0x223678 + i) & 255)))
    "$cli" --from 127.0.0.1 table-download "$ip" 1 "$work/check.par" --fast > /dev/null
    "$cli" --from 127.0.0.1 save-params "$ip" "$work/check.Par" > /dev/null
    if cmp -s "$work/check.par" "$work/backup/$mac/table1.par" &&
      cmp -s "$work/check.Par" "$work/backup/$mac/settings.Par"; then
      echo "  $ip ($mac): settings and table 1 equal to the backup"
    else
      echo "  $ip ($mac): DIFFERS from the backup"
    fi
  done
fi
