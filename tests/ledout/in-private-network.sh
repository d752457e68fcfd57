#!/bin/sh
# Runs a test in a network namespace of its own: loopback plus one interface wired to nothing, so neither the test
# nor the peers it starts can send a packet off this machine. Needs root; elsewhere the test is told to skip.
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    exec env TAVIO_PRIVATE_NETWORK=0 "$@"
fi
exec unshare --net -- sh -c '
    ip link set lo up &&
    ip link add tavio0 type veth peer name tavio1 &&
    ip addr add 10.77.0.1/24 dev tavio0 &&
    ip link set tavio0 up && ip link set tavio1 up &&
    exec env TAVIO_PRIVATE_NETWORK=1 "$@"' sh "$@"
