#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test. Tests that need a display get a virtual one:
# the desktop and end-to-end tests each one of their own (tests/own_display.sh), the others the
# one that xvfb-run starts here. Tests run in parallel, one per processor. Then every fuzz target
# runs over its seeds and fuzzes for a few seconds (scripts/fuzz.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# What the machine had, for reading the times that follow.
echo "test: $(nproc) processors"
scripts/install-deps.sh
cmake --preset test >/dev/null
cmake --build --preset test
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset test -j "$(nproc)" "$@"
scripts/fuzz.sh
