#!/usr/bin/env bash
# Waits while another program holds a package lock (on a fresh desktop the
# automatic updates may, for minutes), saying so once. The locks are the
# arguments; apt's and dpkg's when none are given.
set -euo pipefail
locks=("$@")
((${#locks[@]})) || locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
                           /var/cache/apt/archives/lock)

# Whether the kernel lists a lock on the file: apt's fcntl locks and flock
# alike, whoever holds them, seen without root.
held() {
  local major minor inode
  read -r major minor inode < <(stat -c '%Hd %Ld %i' -- "$1" 2>/dev/null) || return 1
  grep -q " $(printf '%02x:%02x' "$major" "$minor"):$inode " /proc/locks
}

said=
while :; do
  busy=
  for lock in "${locks[@]}"; do
    if held "$lock"; then busy=$lock; break; fi
  done
  [[ -n $busy ]] || exit 0
  if [[ -z $said ]]; then
    echo "Outro programa está instalando pacotes (a trava $busy está em uso); aguardando ele terminar para seguir…"
    said=1
  fi
  sleep 1
done
