#!/bin/sh
# Installs what building, running and testing need on Debian 12.
# Idempotent. Never lets a package start a daemon on this machine: avahi-daemon
# or dbus started here would multicast on the real network interface.
set -eu

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

POLICY=/usr/sbin/policy-rc.d
if [ ! -e "$POLICY" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
    $SUDO chmod 755 "$POLICY"
fi

PACKAGES="
build-essential cmake ninja-build pkg-config clang-format
qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
qcoro-qt6-dev
libsecret-1-dev gnome-keyring dbus dbus-x11
libavahi-client-dev avahi-daemon avahi-utils iproute2
libmpv-dev
libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
xvfb xauth
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
