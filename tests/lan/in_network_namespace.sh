#!/bin/sh
# Runs the remote-peer tests in a network namespace of their own, where two
# addresses that are not loopback addresses sit on "lo", so that connections
# from "other machines" can be made without leaving the host.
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
  QEL_LAN_REMOTE_ADDRESSES="192.168.1.23 10.9.8.7" exec "$0" --gtest_filter="LanRemotePeerTest.*"
' "$binary"
