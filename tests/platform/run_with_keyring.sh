#!/bin/sh
# Runs a test program inside a private D-Bus session with an unlocked,
# throwaway gnome-keyring; the real home and keyring are never touched.
set -eu
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/run"
chmod 700 "$root/run"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run"
unset XDG_CONFIG_HOME XDG_CACHE_HOME GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
# Not exec: the trap must still remove the folder once the program ends.
dbus-run-session -- sh -c '
  printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"
' sh "$@"
