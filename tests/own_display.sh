#!/usr/bin/env bash
# Runs a test program (the command line after this script) on an X server of its own, so that
# tests that drive the pointer and keyboard can run beside each other. Xvfb picks a free display
# number itself and tells it on a pipe (-displayfd), which leaves no race between tests starting
# together. The program also gets a runtime folder of its own: the window places that copies of
# the program take, and any session service, live there. The server is stopped when the program
# ends, however it ends. A test that outlasts its timeout is killed by ctest together with all it
# started, this script and the server among them; the runtime folder and the server's socket file
# stay behind, and the next server on that number replaces the socket. Exits as the program did.
set -u

# Listing a program's tests opens no window.
if [[ " $* " == *" --gtest_list_tests "* ]]; then
    exec "$@"
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/torvex-display-XXXXXX") || exit 1
server=0
stop() {
    if ((server > 0)); then
        kill -TERM "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$runtime"
}
trap stop EXIT
# Also when whoever reads this script's output has gone: the note of how the program ended would
# otherwise end the script unseen.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 141' PIPE
trap 'exit 143' TERM

mkfifo "$runtime/display-number"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$runtime/display-number" \
    </dev/null >"$runtime/xvfb.log" 2>&1 &
server=$!
number=
read -r -t 30 number <"$runtime/display-number"
if [[ ! $number =~ ^[0-9]+$ ]]; then
    echo "own_display.sh: Xvfb did not start:" >&2
    cat "$runtime/xvfb.log" >&2
    exit 1
fi

# In the foreground: a program started in the background would ignore SIGINT. The display shows
# the suite's own fonts alone, so that the fonts a desktop adds cannot move what a test finds.
unset WAYLAND_DISPLAY
DISPLAY=":$number" XDG_RUNTIME_DIR="$runtime" \
    FONTCONFIG_FILE="$(dirname "$(readlink -f "$0")")/display_fonts.conf" "$@"
status=$?

# A program that a signal ended ends this script with the same signal, so that ctest reports it
# as such (a crash, an abort).
if ((status > 128)); then
    stop
    trap - EXIT
    kill -s "$((status - 128))" $$
fi
exit "$status"
