#!/bin/sh
# Runs the lan_addresses namespace tests twice, each time in a network
# namespace of its own, so that the adapters, addresses and routes are known
# and nothing leaves the host:
#   ranked: addresses on "lo" and a route towards 192.168.1.1 through it;
#   empty:  only 127.0.0.1 and no route towards 192.168.1.1.
# sysfs is mounted again inside, so that it shows the namespace's own links;
# where that or making links is not permitted, the tests run with "lo" alone.
#   lan_addresses_in_namespace.sh TEST_BINARY
set -eu
binary=$1
if ! unshare -n -m true 2>/dev/null; then
  echo "skipped: network namespaces are not permitted here (unshare -n -m failed)"
  exit 77
fi

unshare -n -m sh -c '
  set -e
  ip link set lo up
  ip addr add 192.168.1.23/32 dev lo
  ip addr add 10.9.8.7/32 dev lo
  ip addr add 169.254.7.7/32 dev lo
  ip route add 192.168.1.1/32 dev lo src 169.254.7.7
  extra=0
  if mount -t sysfs sysfs /sys 2>/dev/null &&
     ip link add qelup0 type veth peer name qelup1 2>/dev/null &&
     ip link add qeldown0 type bridge 2>/dev/null; then
    ip link set qelup1 up
    ip link set qelup0 up
    ip addr add 192.168.50.2/24 dev qelup0
    ip addr add 192.168.60.2/24 dev qeldown0
    extra=1
  fi
  echo "links besides lo: $extra"
  QEL_LAN_ADDRESSES_NAMESPACE=ranked QEL_LAN_EXTRA_LINKS=$extra \
    exec "$0" --gtest_filter="LanAddressesInNamespaceTest.RankedAnswerOfTheRealCommand"
' "$binary"

exec unshare -n -m sh -c '
  set -e
  ip link set lo up
  extra=0
  if ip link add qeldown0 type bridge 2>/dev/null; then
    ip addr add 192.168.1.50/24 dev qeldown0
    extra=1
  fi
  echo "links besides lo: $extra"
  QEL_LAN_ADDRESSES_NAMESPACE=empty QEL_LAN_EXTRA_LINKS=$extra \
    exec "$0" --gtest_filter="LanAddressesInNamespaceTest.NothingFound"
' "$binary"
