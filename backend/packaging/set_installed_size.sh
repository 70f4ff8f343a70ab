#!/usr/bin/env bash
# Writes into a Debian package the Installed-Size dpkg-gencontrol would give
# it: each file or link its size in KiB rounded up, every other entry 1 KiB.
# CPack counts the file a link points to once more (the program, through
# /usr/bin/loop-keep), which doubles the figure.
#   set_installed_size.sh <package.deb>
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dpkg-deb -R "$deb" "$work/root"
size=$(cd "$work/root" && find . -mindepth 1 -path ./DEBIAN -prune -o \( -type f -o -type l \) -printf '%s\n' -o -printf '1024\n' |
       awk '{k += int(($1 + 1023) / 1024)} END {print k + 0}')
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$work/root/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -z9 -b "$work/root" "$work/out.deb" >/dev/null
mv "$work/out.deb" "$deb"
