#!/bin/sh
# Runs the test of real mpv drawing into the window on a virtual X display of its own, with
# Mesa's software OpenGL: the offscreen platform has no OpenGL widgets. Usage:
# local_video.sh TEST_BINARY_DIR
# Exit 77 (skipped) where xvfb-run is missing.
set -u

tests_dir=${1:?usage: local_video.sh TEST_BINARY_DIR}
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "SKIP: xvfb-run is not installed (scripts/install-deps.sh installs it)." >&2
    exit 77
fi
if [ ! -x "$tests_dir/test_local_video" ]; then
    echo "FAIL: no test program at $tests_dir/test_local_video" >&2
    exit 1
fi

export QT_QPA_PLATFORM=xcb
# Mesa unloads its driver before the leak check runs, so the few allocations it
# keeps for the life of the process show up without a module to suppress them
# by. Our own code in this test leaks nothing that the sanitizer build's
# offscreen tests of the player and the panel would not find.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$tests_dir/test_local_video"
