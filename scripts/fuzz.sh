#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (the preset "fuzz": clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one: first over its seed files, then fuzzing from them
# for a few seconds. Fails when any target finds something; its log and the input that did it are
# printed. Seed folders are only read: what a run finds new goes to a scratch folder.
#
#   FUZZ_SECONDS  how long each target fuzzes (default 5)
#   FUZZ_JOBS     how many targets run at once (default: the number of processors)
#   FUZZ_TARGETS  names of the targets to run (default: all, e.g. "stun sip_message")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-5}
jobs=${FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

if [[ -n ${FUZZ_TARGETS:-} ]]; then
    read -ra names <<<"$FUZZ_TARGETS"
else
    names=()
    for source in tests/fuzz/*_fuzz.cpp; do
        names+=("$(basename "$source" _fuzz.cpp)")
    done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target: seeds, then fuzzing. Memory and each input's time are bounded, so a run that grows
# without end or hangs counts as a finding too.
run_target() {
    local name=$1 seconds=$2 scratch=$3
    local program=build/fuzz/tests/fuzz/${name}_fuzz
    local seeds=tests/fuzz/corpus/$name
    local log=$scratch/$name.log
    local limits=(-rss_limit_mb=1024 -timeout=10 -artifact_prefix="$scratch/$name-")
    mkdir -p "$scratch/$name"
    if "$program" "${limits[@]}" "$seeds"/* >"$log" 2>&1 &&
        "$program" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
            "$scratch/$name" "$seeds" >>"$log" 2>&1; then
        echo "fuzz $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
            grep -o '[0-9]*$') runs, nothing found"
        return 0
    fi
    echo "fuzz $name: FOUND SOMETHING"
    tail -n 60 "$log"
    for artifact in "$scratch/$name"-*; do
        [[ -e $artifact ]] || continue
        echo "input $artifact (base64):"
        base64 "$artifact"
    done
    return 1
}
export -f run_target

printf '%s\n' "${names[@]}" |
    xargs -P "$jobs" -I{} bash -c 'run_target "$@"' _ {} "$seconds" "$scratch"
