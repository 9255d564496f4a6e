#!/bin/sh
# Runs the Secret Service test against a gnome-keyring-daemon of its own, on a session bus of its
# own, with HOME and the XDG directories in a temporary directory: the user's keyring is never
# touched. Usage: secret_service.sh TEST_BINARY_DIR
# Exit 77 (skipped) where the bus or the keyring daemon is missing or will not start.
set -u

if [ "${1:-}" = "--inside-session" ]; then
    # Second stage, run by dbus-run-session on the private bus.
    tests_dir=$2
    workdir=$3
    : >"$workdir/session-started"

    # --unlock reads the login keyring's password from stdin and creates that keyring, unlocked
    # and the default collection, when it does not exist yet; the password here is empty.
    printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets \
        >"$workdir/keyring.log" 2>&1 &
    keyring_pid=$!
    trap 'kill "$keyring_pid" 2>/dev/null; wait "$keyring_pid" 2>/dev/null' EXIT
    trap 'exit 1' HUP INT TERM

    owns_secrets_name() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q 'boolean true'
    }
    tries=0
    until owns_secrets_name; do
        tries=$((tries + 1))
        # Up to a minute: far more than a loaded machine needs, and inside ctest's time-out.
        if [ "$tries" -gt 600 ] || ! kill -0 "$keyring_pid" 2>/dev/null; then
            echo "SKIP: gnome-keyring-daemon did not start; its output:" >&2
            cat "$workdir/keyring.log" >&2
            exit 77
        fi
        sleep 0.1
    done

    YOXA_REQUIRE_SECRET_SERVICE=1 "$tests_dir/test_secret_service_store"
    exit $?
fi

tests_dir=${1:?usage: secret_service.sh TEST_BINARY_DIR}
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)." >&2
        exit 77
    fi
done
if [ ! -x "$tests_dir/test_secret_service_store" ]; then
    echo "FAIL: no test program at $tests_dir/test_secret_service_store" >&2
    exit 1
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/yoxa-secret-service.XXXXXX") || exit 1
trap 'rm -rf "$workdir"' EXIT
trap 'exit 1' HUP INT TERM

export HOME="$workdir/home"
export XDG_DATA_HOME="$workdir/data"
export XDG_CONFIG_HOME="$workdir/config"
export XDG_CACHE_HOME="$workdir/cache"
export XDG_RUNTIME_DIR="$workdir/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No display: an unlock prompt could not be answered here, and must fail rather than wait.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

dbus-run-session -- sh "$0" --inside-session "$tests_dir" "$workdir"
status=$?
if [ ! -e "$workdir/session-started" ]; then
    echo "SKIP: dbus-run-session could not start a session bus." >&2
    exit 77
fi
exit "$status"
