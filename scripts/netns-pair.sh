#!/usr/bin/env bash
# Private network namespaces for everything that opens non-loopback sockets
# (the multicast DNS responder, the Wi-Fi listener): a "pc" and a "phone"
# namespace joined by a veth pair, with private addresses. Nothing leaves them.
#
#   netns-pair.sh up NAME          make NAME-pc and NAME-phone (eth0 in each)
#   netns-pair.sh down NAME        remove both (the veth pair goes with them)
#   netns-pair.sh exec NAME pc|phone CMD [ARGS...]
#                                  run a command inside one side, e.g.
#                                  netns-pair.sh exec demo pc build/bin/tovanel
#   netns-pair.sh addlinks NAME N  add N more veth pairs inside NAME-pc (both ends
#                                  there, up, two IPv4 addresses each), for tests
#                                  that need many adapters
#
# Addresses (the same in every pair, as each pair is its own world):
#   pc    eth0  10.77.0.1/24  fd77::1/64  fe80::1/64
#   phone eth0  10.77.0.2/24  fd77::2/64  fe80::2/64
# IPv6 addresses skip duplicate address detection so that they are usable at once.
set -euo pipefail

usage() { sed -n '2,20p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1 name=$2
pc="$name-pc" phone="$name-phone"

case "$cmd" in
  up)
    ip netns add "$pc"
    if ! ip netns add "$phone"; then ip netns del "$pc"; exit 1; fi
    trap 'ip netns del "$pc" 2>/dev/null; ip netns del "$phone" 2>/dev/null' ERR
    ip -n "$pc" link set lo up
    ip -n "$phone" link set lo up
    ip -n "$pc" link add eth0 type veth peer name eth0 netns "$phone"
    for side in "$pc:1" "$phone:2"; do
      ns=${side%%:*} n=${side##*:}
      ip -n "$ns" link set eth0 addrgenmode none
      ip -n "$ns" link set eth0 multicast on
      ip -n "$ns" addr add "10.77.0.$n/24" dev eth0
      ip -n "$ns" link set eth0 up
      ip -n "$ns" -6 addr add "fd77::$n/64" dev eth0 nodad
      ip -n "$ns" -6 addr add "fe80::$n/64" dev eth0 nodad
    done
    trap - ERR
    ;;
  down)
    ip netns del "$pc" 2>/dev/null || true
    ip netns del "$phone" 2>/dev/null || true
    ;;
  exec)
    [ $# -ge 4 ] || usage
    side=$3; shift 3
    case "$side" in pc) ns=$pc ;; phone) ns=$phone ;; *) usage ;; esac
    exec ip netns exec "$ns" "$@"
    ;;
  addlinks)
    [ $# -ge 3 ] || usage
    for ((i = 0; i < $3; i++)); do
      a="va$i" b="vb$i"
      ip -n "$pc" link add "$a" type veth peer name "$b"
      for pair in "$a:$((2 * i))" "$b:$((2 * i + 1))"; do
        dev=${pair%%:*} k=${pair##*:}
        ip -n "$pc" link set "$dev" addrgenmode none
        ip -n "$pc" addr add "10.78.$k.1/24" dev "$dev"
        ip -n "$pc" addr add "10.79.$k.1/24" dev "$dev"
        ip -n "$pc" link set "$dev" up
      done
    done
    ;;
  *)
    usage
    ;;
esac
