#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz target for SECONDS
# (default 60) each, JOBS targets at a time (default 2, environment FUZZ_JOBS);
# an input running longer than FUZZ_TIMEOUT seconds (default 20) is reported.
# Each target starts from its seed corpus (tests/<subsystem>/data/fuzz/<target>/,
# left unchanged); what it learns goes to build/fuzz/corpus/<target>/, crash,
# leak and timeout inputs to build/fuzz/artifacts/<target>/. Only the targets
# named after SECONDS run when some are named.
#
#   scripts/fuzz.sh [SECONDS [TARGET]...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-2}
export FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-20}

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j"$(nproc)"
build=$(pwd)/build/fuzz
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"

run_one() {
    local program=$1 seeds=$2 seconds=$3 build=$4
    local name=${program##*/fuzz_}
    mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
    # The readers print to standard output; it is thrown away by the targets.
    if "$program" -max_total_time="$seconds" -print_final_stats=1 \
        -rss_limit_mb=2048 -timeout="$FUZZ_TIMEOUT" -artifact_prefix="$build/artifacts/$name/" \
        "$build/corpus/$name" "$seeds" > "$build/logs/$name.log" 2>&1; then
        result=ok
    else
        result=FAILED
    fi
    local execs
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log" | tail -1)
    printf '%-16s %-6s %12s execs  %s\n' "$name" "$result" "${execs:-?}" "$build/logs/$name.log"
    [ "$result" = ok ]
}
export -f run_one

selected=("$@")
lines=()
while read -r program seeds; do
    name=${program##*/fuzz_}
    if [ ${#selected[@]} -gt 0 ] && [[ ! " ${selected[*]} " == *" $name "* ]]; then
        continue
    fi
    lines+=("$program $seeds")
done < "$build/fuzz_targets.txt"

printf '%s\n' "${lines[@]}" |
    xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" '"$seconds $build"
