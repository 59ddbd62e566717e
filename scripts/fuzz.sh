#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, TOLVANE_FUZZ=ON) and runs each for SECONDS (default 60),
# one per core at a time, starting from its seeds in fuzz/corpus/<target>/. The seeds are copied
# to a scratch folder in the build folder, so the repository's corpus never changes. Prints a line
# "<target>: N runs, OK" per target; a crash, leak or timeout prints the fuzzer's report and the
# path of the input that caused it, and the script exits non-zero after running the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]   (a whole number of seconds per target, default 60)" >&2
    exit 2
fi

targets=(fuzz_receive_dispatch fuzz_parameter_file fuzz_command_file fuzz_command_csv
         fuzz_iap_receive fuzz_sim_datagram fuzz_fleet_plan)
# Longest input per target: enough for a 210-byte block or a 1 KB block reply with room to spare,
# small enough to keep every run fast.
declare -A max_len=([fuzz_receive_dispatch]=2048 [fuzz_parameter_file]=4096
                    [fuzz_command_file]=4096 [fuzz_command_csv]=4096
                    [fuzz_iap_receive]=4096 [fuzz_sim_datagram]=2048
                    [fuzz_fleet_plan]=4096)

"$root/scripts/install-deps.sh"
# -O1 with line tables, as libFuzzer's documentation builds: about half the compile time of
# -O2 -g, and reports still name file and line.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DTOLVANE_FUZZ=ON >/dev/null
ninja -C "$build" "${targets[@]}"

# One target's run; its verdict goes to result.txt beside its log.
run_target() {
    local t=$1 run="$build/fuzz-runs/$1" status=0 runs
    rm -rf "$run"
    mkdir -p "$run/corpus" "$run/artifacts"
    cp "$root/fuzz/corpus/$t/"* "$run/corpus/"
    "$build/fuzz/$t" "$run/corpus" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
        -timeout=30 -print_final_stats=1 -artifact_prefix="$run/artifacts/" \
        >"$run/log.txt" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log.txt" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        echo "$t: ${runs:-0} runs, OK" >"$run/result.txt"
    else
        {
            echo "$t: FAILED (exit $status) after ${runs:-?} runs; full log: $run/log.txt"
            grep -E -A 30 '^==[0-9]+==ERROR|^ERROR: libFuzzer|runtime error:' "$run/log.txt" |
                head -n 60 || true
            for f in "$run/artifacts/"*; do
                [ -e "$f" ] && echo "$t: failing input: $f"
            done
        } >"$run/result.txt"
    fi
}

# One target per core at a time: each fuzzer keeps one core busy.
for t in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do
        wait -n || true
    done
    run_target "$t" &
done
wait

failed=()
for t in "${targets[@]}"; do
    cat "$build/fuzz-runs/$t/result.txt"
    grep -q ', OK$' "$build/fuzz-runs/$t/result.txt" || failed+=("$t")
done

if ((${#failed[@]})); then
    echo "fuzzing found problems in: ${failed[*]}"
    exit 1
fi
