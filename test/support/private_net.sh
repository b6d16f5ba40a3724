#!/usr/bin/env bash
# Runs a command in a private network and mount namespace where only loopback is up, so that
# nothing it starts reaches beyond this machine. As root, directly; as another user, inside a user
# namespace of its own in which the caller is root (where the kernel lets users make one).
#   private_net.sh COMMAND [ARGUMENT]...   exit status: the command's; 77 when no namespace
#   private_net.sh --check                 succeeds when one can be made, else says why
set -euo pipefail
namespaces=(--net --mount)
[ "$(id -u)" -eq 0 ] || namespaces=(--user --map-root-user --net --mount)
enter() { unshare "${namespaces[@]}" -- bash -c 'ip link set lo up && exec "$@"' private_net "$@"; }

if ! why=$(enter true 2>&1); then
  echo "no private network namespace for $(id -un): ${why:-unshare failed}" >&2
  [ "$(id -u)" -eq 0 ] || echo "(as another user than root it needs unprivileged user namespaces)" >&2
  exit 77
fi
[ "${1:-}" = "--check" ] && exit 0
enter "$@"
