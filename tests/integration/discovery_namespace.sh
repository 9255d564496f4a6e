#!/bin/sh
# Discovery end to end: a fake TV published by an Avahi daemon in one network namespace, found,
# probed and selected by the application's model in another. The two namespaces are joined by
# one veth pair made directly inside them, so nothing appears on the host's interfaces and no
# multicast leaves the machine. Each namespace runs a system bus and an Avahi daemon of its own.
# Usage: discovery_namespace.sh TEST_BINARY_DIR
# Exit 77 (skipped) where not root, where a tool is missing or where namespaces cannot be made.
set -u

tests_dir=${1:?usage: discovery_namespace.sh TEST_BINARY_DIR}

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ "$(id -u)" = 0 ] || skip "making network namespaces needs root."
for tool in ip dbus-daemon dbus-send avahi-daemon avahi-publish-service mount; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed."
done
for program in faketv test_discovery_namespace; do
    [ -x "$tests_dir/$program" ] || fail "no program at $tests_dir/$program"
done

tv_ns=yoxa-tv-$$
desk_ns=yoxa-desk-$$
tv_address=10.213.7.1
desk_address=10.213.7.2
tv_port=8089
tv_name="Living Room TV" # the fake TV's default name, which its information probe answers
published_name="Test TV"

workdir=$(mktemp -d "${TMPDIR:-/tmp}/yoxa-discovery.XXXXXX") || exit 1
pids=""
made_namespaces=""

cleanup() {
    status=$?
    for pid in $pids; do
        kill "$pid" 2>/dev/null
    done
    for pid in $pids; do
        wait "$pid" 2>/dev/null
    done
    for ns in $made_namespaces; do
        ip netns delete "$ns" 2>/dev/null
    done
    rm -rf "$workdir"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

show_logs() {
    for log in "$workdir"/*.log; do
        [ -s "$log" ] || continue
        echo "--- $(basename "$log")" >&2
        cat "$log" >&2
    done
}

# wait_for DESCRIPTION COMMAND...: up to a minute for COMMAND to succeed; far more than a loaded
# machine needs, and still inside ctest's time-out.
wait_for() {
    description=$1
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ]; then
            show_logs
            fail "$description did not happen within a minute."
        fi
        sleep 0.1
    done
}

bus_address() {
    echo "unix:path=$workdir/$1/system_bus_socket"
}

# in_ns NS COMMAND...: runs COMMAND inside NS on that namespace's system bus.
in_ns() {
    ns=$1
    shift
    ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="$(bus_address "$ns")" "$@"
}

# start_in_ns NS LOG COMMAND...: the same in the background, logging to LOG. A simple command,
# so that the process whose number is kept is COMMAND itself, not a subshell.
start_in_ns() {
    ns=$1
    log=$2
    shift 2
    ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="$(bus_address "$ns")" "$@" \
        >"$workdir/$log.log" 2>&1 &
    pids="$! $pids"
}

make_namespace() {
    ip netns add "$1" 2>"$workdir/netns.log" ||
        skip "cannot make network namespaces here: $(cat "$workdir/netns.log")"
    made_namespaces="$made_namespaces $1"
}

# configure_link NS DEVICE ADDRESS
configure_link() {
    ip -n "$1" link set lo up &&
        ip -n "$1" addr add "$3/24" dev "$2" &&
        ip -n "$1" link set "$2" multicast on up ||
        fail "cannot configure $2 in $1."
}

write_bus_config() {
    cat >"$workdir/$1/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$(bus_address "$1")</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
}

# write_avahi_config NS DEVICE
write_avahi_config() {
    cat >"$workdir/$1/avahi-daemon.conf" <<EOF
[server]
host-name=$1
use-ipv4=yes
use-ipv6=no
allow-interfaces=$2
enable-dbus=yes

[wide-area]
enable-wide-area=no

[publish]
publish-workstation=no
publish-hinfo=no

[reflector]
enable-reflector=no
EOF
}

avahi_owns_its_name() {
    in_ns "$1" dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Avahi 2>/dev/null |
        grep -q 'boolean true'
}

# Whether anything besides the asking dbus-send itself is connected to the bus of NS.
bus_has_a_client() {
    clients=$(in_ns "$1" dbus-send --system --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null | grep -c '":1\.')
    [ "$clients" -ge 2 ]
}

# A test program that ended early is waited for below, for its own status.
model_on_the_bus_or_ended() {
    ! kill -0 "$test_pid" 2>/dev/null || bus_has_a_client "$desk_ns"
}

start_bus() {
    mkdir -p "$workdir/$1"
    write_bus_config "$1"
    start_in_ns "$1" "$1-dbus" dbus-daemon --config-file="$workdir/$1/bus.conf" --nofork --nopidfile
    wait_for "the system bus of $1 starting" test -S "$workdir/$1/system_bus_socket"
}

# start_avahi NS DEVICE: the daemon gets a private /run for its pid file and an empty service
# directory, so that it publishes none of the host's services; both mounts live and die with
# its process.
start_avahi() {
    mkdir -p "$workdir/$1/services"
    write_avahi_config "$1" "$2"
    start_in_ns "$1" "$1-avahi" sh -c "mount -t tmpfs tmpfs /run &&
        mkdir -p /run/avahi-daemon &&
        mount --bind '$workdir/$1/services' /etc/avahi/services &&
        exec avahi-daemon -f '$workdir/$1/avahi-daemon.conf' --no-drop-root --no-rlimits --no-chroot"
    wait_for "the Avahi daemon of $1 starting" avahi_owns_its_name "$1"
}

make_namespace "$tv_ns"
make_namespace "$desk_ns"
ip link add v-tv netns "$tv_ns" type veth peer name v-desk netns "$desk_ns" \
    2>"$workdir/veth.log" || skip "cannot make a veth pair here: $(cat "$workdir/veth.log")"
configure_link "$tv_ns" v-tv "$tv_address"
configure_link "$desk_ns" v-desk "$desk_address"

start_bus "$tv_ns"
start_avahi "$tv_ns" v-tv
start_in_ns "$tv_ns" faketv "$tests_dir/faketv" --host "$tv_address" --port "$tv_port"
wait_for "the fake TV listening" grep -qs 'listening' "$workdir/faketv.log"
start_in_ns "$tv_ns" publish avahi-publish-service "$published_name" _dwex._tcp "$tv_port"
wait_for "the TV's service being published" grep -qs 'Established' "$workdir/publish.log"

# The model starts browsing before the desk's Avahi daemon runs, as on a desktop whose daemon
# starts late: it must wait for the daemon quietly and then find the TV.
start_bus "$desk_ns"
ip netns exec "$desk_ns" env DBUS_SYSTEM_BUS_ADDRESS="$(bus_address "$desk_ns")" \
    YOXA_DISCOVERY_NAMESPACE=1 YOXA_TV_HOST="$tv_address" YOXA_TV_PORT="$tv_port" \
    YOXA_TV_NAME="$tv_name" "$tests_dir/test_discovery_namespace" &
test_pid=$!
pids="$test_pid $pids"
wait_for "the model connecting to the desk's bus" model_on_the_bus_or_ended
start_avahi "$desk_ns" v-desk
wait "$test_pid"
status=$?
pids=${pids#"$test_pid "} # reaped: its number may be reused
[ "$status" = 0 ] || show_logs
exit "$status"
