#!/usr/bin/env bash
# The demo for a machine without a display: the tool's jobs through tolvane-cli against a
# simulated module (127.0.0.2) and a simulated serial bootloader, printing what happens.
# Nothing leaves the machine: the search goes out from the loopback address only.
set -uo pipefail
build=${1:?build folder}
cli=$build/src/cli/tolvane-cli
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config # the demo's read-back password stays out of yours
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT

step() { printf '\n== %s\n$ tolvane-cli %s\n' "$1" "${*:2}"; }
run() {
  step "$@"
  "$cli" "${@:2}"
  local code=$?
  [ "$code" = 0 ] || echo "(exit code $code)"
}

coproc SIM { exec "$build/tools/module_sim/tolvane-sim" --first-ip 127.0.0.2 --modules 1 --quiet 2>/dev/null; }
pids+=("$SIM_PID")
if ! read -r ready <&"${SIM[0]}"; then
  echo "The simulated module did not start (is another one, or the tool, already running?)." >&2
  exit 1
fi
echo "$ready"

run "搜索模块 (search)" --from 127.0.0.1 search
step "显示参数 (show, first lines)" --from 127.0.0.1 show 127.0.0.2
"$cli" --from 127.0.0.1 show 127.0.0.2 | head -8
run "写入参数 (write)" --from 127.0.0.1 write 127.0.0.2 --set edtDesc_Port1=502 --set "cbbWK1=4-TCP_Server"

printf 'order,name,slave,register,type,length\n0,温度,1,100,只读,4\n0,设定值,2,200,读写,1\n' > "$work/table.csv"
run "指令表导入 (table-import)" table-import "$work/table.csv" "$work/table.par"
run "指令表上传到端口1 (table-upload)" --from 127.0.0.1 table-upload 127.0.0.2 1 "$work/table.par" --fast
run "从端口1下载 (table-download)" --from 127.0.0.1 table-download 127.0.0.2 1 "$work/back.par" --fast
run "下载的指令表 (table-export)" table-export "$work/back.par"

"$build/tools/bootloader_sim/tolvane-bootsim" --image-out "$work/written.bin" > "$work/boot.out" 2>/dev/null &
pids+=("$!")
port=
for _ in $(seq 50); do # its first line is the pseudo-terminal to open; at most 5 s
  port=$(head -n 1 "$work/boot.out")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -n "$port" ]; then
  head -c 5000 /dev/urandom > "$work/app.bin"
  run "固件写入 (flash-write, simulated bootloader on $port)" flash-write --port "$port" "$work/app.bin" --fast
  if cmp -s <(head -c 5000 "$work/written.bin") "$work/app.bin"; then
    echo "The simulated bootloader holds the image (padded with 0xFF to whole KB)."
  fi
else
  echo "The simulated bootloader did not start." >&2
fi
