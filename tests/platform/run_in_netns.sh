#!/bin/sh
# Runs a test program inside a network namespace of its own, where loopback also carries
# 10.77.0.1/24 (broadcast 10.77.0.255): an address outside loopback's subnet that no real
# interface of this machine has. Exits 77 (skipped) where namespaces cannot be made.
if ! unshare -n true 2>/dev/null; then
  echo "SKIPPED: cannot create a network namespace here (needs root or CAP_SYS_ADMIN)."
  exit 77
fi
exec unshare -n sh -c '
  ip link set lo up &&
  ip addr add 10.77.0.1/24 brd 10.77.0.255 dev lo &&
  TOLVANE_IN_NETNS=1 exec "$0" "$@"' "$@"
