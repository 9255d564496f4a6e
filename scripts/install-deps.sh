#!/bin/sh
# Installs what building and running need on Debian 12, and with "--tests" what
# the tests need as well. Idempotent. Never lets a package start a daemon on
# this machine: avahi-daemon or dbus started here would multicast on the real
# network interface. Usage: scripts/install-deps.sh [--tests]
set -eu

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

RUNTIME_PACKAGES="
build-essential cmake ninja-build pkg-config
qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
qcoro-qt6-dev
libsecret-1-dev libavahi-client-dev libmpv-dev
libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
libcurl4-openssl-dev
adwaita-icon-theme libqt6svg6
"
# Daemons for the integration tests, media tools for the fixtures, a display
# server for the GL tests, the formatter CI checks with and the desktop entry
# checker.
TEST_PACKAGES="
clang-format desktop-file-utils
gnome-keyring dbus dbus-x11
avahi-daemon avahi-utils iproute2
ffmpeg
xvfb xauth
"

packages="$RUNTIME_PACKAGES"
case "${1:-}" in
    --tests) packages="$packages $TEST_PACKAGES" ;;
    "") ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

# The refusing policy lives only as long as this install: left behind, it would
# keep the user's own daemons from ever starting.
POLICY=/usr/sbin/policy-rc.d
if [ ! -e "$POLICY" ]; then
    trap '$SUDO rm -f "$POLICY"' EXIT
    trap 'exit 130' INT TERM HUP
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
    $SUDO chmod 755 "$POLICY"
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
