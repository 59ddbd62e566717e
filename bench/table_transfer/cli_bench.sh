#!/usr/bin/env bash
# Uploads and downloads a 101-row table through tolvane-cli against tolvane-sim on loopback, at
# the window's pace and with --fast, on a clean line and on one that drops 20 %, duplicates
# 20 % and answers 20 % late; prints rows per second and whether the table came back exact.
# Binds 127.0.0.1:10006 and 127.0.0.2:1501: do not run it while the tests run.
#   bench/table_transfer/cli_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
cli=$build/src/cli/tolvane-cli
sim=$build/tools/module_sim/tolvane-sim
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=101

{
  echo "order,name,slave,register,type"
  for ((i = 0; i < rows; i++)); do
    echo "$i,R$i,$((1 + i % 7)),$((40000 + 13 * i)),$([ $((i % 3)) = 0 ] && echo 读写 || echo 只读)"
  done
} > "$work/table.csv"
"$cli" table-import "$work/table.csv" "$work/sent.par" > /dev/null

now() { date +%s.%N; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%8.1f rows/s (%6.2f s)", n / (b - a), b - a }'; }

printf '%-7s %-7s %-34s %-34s %s\n' line pace upload download exact
for line in clean faulty; do
  for pace in window fast; do
    faults=()
    [ "$line" = faulty ] && faults=(--drop 0.2 --duplicate 0.2 --late 0.2)
    flags=()
    [ "$pace" = fast ] && flags=(--fast)
    for seed in 1 2 3 4 5 6 7 8; do
      coproc SIM { exec "$sim" --modules 1 --first-ip 127.0.0.2 --quiet --seed "$seed" "${faults[@]}" 2>/dev/null; }
      read -r _ <&"${SIM[0]}"
      t0=$(now)
      if ! "$cli" --from 127.0.0.1 table-upload 127.0.0.2 2 "$work/sent.par" "${flags[@]}" > /dev/null 2>&1; then
        kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null || true; continue   # the search answer was dropped
      fi
      t1=$(now)
      rm -f "$work/back.par"
      if ! "$cli" --from 127.0.0.1 table-download 127.0.0.2 2 "$work/back.par" "${flags[@]}" > /dev/null 2>&1; then
        kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null || true; continue
      fi
      t2=$(now)
      kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null || true
      exact=no
      cmp -s <("$cli" table-export "$work/sent.par" | cut -d, -f1,3-) \
             <("$cli" table-export "$work/back.par" | cut -d, -f1,3-) && exact=yes
      printf '%-7s %-7s %-34s %-34s %s\n' "$line" "$pace" "$(rate $rows "$t0" "$t1")" "$(rate $rows "$t1" "$t2")" "$exact"
      break
    done
  done
done
echo "(each figure includes the search of about 0.4 s; the window's pace is 10 rows/s up and 6.7 down)"
