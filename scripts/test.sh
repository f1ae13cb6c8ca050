#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test. Tests that need a display get a virtual one:
# the desktop and end-to-end tests each one of their own (tests/own_display.sh), the others the
# one that xvfb-run starts here. Tests run in parallel, one per processor. Then every fuzz target
# runs over its seeds and fuzzes for a few seconds (scripts/fuzz.sh). The ThreadSanitizer run of
# the engines' and the hub's tests is scripts/tsan.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# What the machine had, for reading the times that follow.
echo "test: $(nproc) processors"
scripts/install-deps.sh
cmake --preset test >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset test

# The fuzz targets build while the tests run, with only the processor time that the tests leave
# (many of them wait for their peers and servers): at the idle priority, which yields to any
# other program.
fuzz_log=$(mktemp)
fuzz_build=0
stop_fuzz_build() {
    if ((fuzz_build > 0)); then
        kill -- "-$fuzz_build" 2>/dev/null || true
    fi
    rm -f "$fuzz_log"
}
trap stop_fuzz_build EXIT
# A process group of its own, so that a failed test run stops the compilers too.
set -m
chrt --idle 0 cmake --build --preset fuzz --parallel "$(nproc)" >"$fuzz_log" 2>&1 &
fuzz_build=$!
set +m

xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset test -j "$(nproc)" "$@"

# The calls (but their screens) and the media relay once more as a user without rights, as users
# run them: nothing a user does needs root. The tests' log folder is the one place they write.
# Only in a whole run: a run of chosen tests runs just those.
if (($(id -u) == 0 && $# == 0)); then
    nobody_home=$(mktemp -d)
    chown -R 65534:65534 build/test/Testing "$nobody_home"
    for selection in "-L calls -E Screen|Paint" "-R ^(CallsTest|MediaRelayEndpointTest|FirewallTickTest)$"; do
        # shellcheck disable=SC2086  # each selection is two options and their values
        HOME=$nobody_home tests/as_nobody.sh "$root" ctest --preset test -j "$(nproc)" $selection
    done
    rm -rf "$nobody_home"
fi

fuzz_built=true
wait "$fuzz_build" || fuzz_built=false
fuzz_build=0
if ! $fuzz_built; then
    echo "test: the fuzz targets did not build:"
    cat "$fuzz_log"
    exit 1
fi
scripts/fuzz.sh
