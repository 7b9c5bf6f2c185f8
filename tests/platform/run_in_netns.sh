#!/bin/sh
# Runs the address-listing test inside a private network namespace whose interfaces this script
# lays out, once per layout, telling the test which addresses it must list and in which order.
# Needs root (unshare). Usage: run_in_netns.sh TEST_BINARY
set -eu

if [ "${VELQUOR_NETNS_READY:-}" != 1 ]; then
    exec unshare --net env VELQUOR_NETNS_READY=1 sh "$0" "$@"
fi

binary=$1
expect() {
    echo "== expecting: ${1:-(none)}"
    VELQUOR_EXPECTED_ADDRESSES=$1 "$binary"
}

ip link set lo up
# A veth pair registers its peer first, so v1 gets the lower interface index and is listed
# before v2 (and v3 before v4).
ip link add v2 type veth peer name v1
ip link add v4 type veth peer name v3
ip addr add 172.17.0.1/16 dev v1
ip addr add 192.168.1.5/24 dev v2
ip addr add 10.0.0.7/8 dev v2
ip -6 addr add fd00::5/64 dev v2 nodad
ip addr add 10.9.9.9/8 dev v3
ip addr add 192.168.9.9/24 dev v4
ip link set v1 up
ip link set v2 up
# v3 stays down, so v4 is up without a link.
ip link set v4 up

expect "172.17.0.1 192.168.1.5 10.0.0.7"

ip link set v1 down
ip link set v2 down
expect ""

ip link set v3 up
expect "10.9.9.9 192.168.9.9"
