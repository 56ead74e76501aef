#!/usr/bin/env bash
# Usage: installed_size.sh PACKAGE.deb
# Sets the package's Installed-Size to the size of its files in KiB, each
# file rounded up to a KiB and each link or folder counted as one, as
# dpkg-gencontrol counts them; the data member is left as it is.
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

size=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner |
  awk '{ if (substr($1, 1, 1) == "-") total += int(($3 + 1023) / 1024); else total += 1 } END { print total }')
control=$(ar t "$deb" | grep '^control\.tar')
ar x "$deb" "$control"
mkdir control
tar -xf "$control" -C control
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" control/control
rm "$control"
tar -C control --owner=0 --group=0 --numeric-owner -caf "$control" .
ar r "$deb" "$control"
