#!/bin/sh
# Runs the remote-peer tests in a network namespace of their own, where
# addresses that are not loopback addresses sit on "lo", so that connections
# from "other machines" can be made without leaving the host: two for the
# counting of remote peers, eleven for the hostile devices and their victim.
#   in_network_namespace.sh TEST_BINARY
set -eu
binary=$1
if ! unshare -n true 2>/dev/null; then
  echo "skipped: network namespaces are not permitted here (unshare -n failed)"
  exit 77
fi
exec unshare -n sh -c '
  ip link set lo up &&
  ip addr add 192.168.1.23/32 dev lo &&
  ip addr add 10.9.8.7/32 dev lo &&
  hostile="" &&
  for i in 10 11 12 13 14 15 16 17 18 19 20; do
    ip addr add 192.168.7.$i/32 dev lo && hostile="$hostile 192.168.7.$i" || exit 1
  done &&
  QEL_LAN_REMOTE_ADDRESSES="192.168.1.23 10.9.8.7" QEL_LAN_HOSTILE_ADDRESSES="$hostile" \
    exec "$0" --gtest_filter="LanRemotePeerTest.*"
' "$binary"
