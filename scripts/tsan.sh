#!/usr/bin/env bash
# Builds the engines' and the hub's tests with ThreadSanitizer (the preset "tsan": clang, -O1) and
# runs them: the service, core and services suites, whose subsystems are reached from the worker,
# the user interface and threads of their own at once. Run it before sending a change to what
# more than one thread reaches; the whole test run (scripts/test.sh) leaves it out, as it would
# take longer than the rest of that run's tests on two processors. Arguments go to ctest (e.g.
# -R SessionEndRequestsTest).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset tsan -j "$(nproc)" "$@"
