#!/usr/bin/env bash
# Builds the Debian package from a build tree (its CPackConfig.cmake) into a
# scratch folder, then checks that dpkg-deb reads it (with the version of the
# VERSION file), that it holds the program, its link, icons and desktop
# entry, and that the entry validates.
#   check_package.sh <CPackConfig.cmake> <version>
set -euo pipefail
config=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb=$(find "$work/out" -maxdepth 1 -name '*.deb' -print -quit)
[[ -n "$deb" ]] || { echo "no .deb was made"; cat "$work/cpack.log"; exit 1; }

dpkg-deb --info "$deb" >"$work/info"
for field in "Package: loop-keep" "Version: $version" "Architecture: amd64" "Depends: " "Recommends: pkexec"; do
  grep -q "^ $field" "$work/info" || { echo "control lacks \"$field\""; cat "$work/info"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
root=$work/root
for f in usr/lib/loop-keep/loop-keep usr/lib/loop-keep/icons/light_icon.png usr/lib/loop-keep/icons/dark_icon.png \
         usr/share/applications/com.loopkeep.loopkeep.desktop \
         usr/share/icons/hicolor/scalable/apps/com.loopkeep.loopkeep.svg \
         usr/share/icons/hicolor/256x256/apps/com.loopkeep.loopkeep.png; do
  [[ -f "$root/$f" ]] || { echo "missing $f"; exit 1; }
done
[[ -x "$root/usr/lib/loop-keep/loop-keep" ]] || { echo "the program is not executable"; exit 1; }
[[ "$(readlink "$root/usr/bin/loop-keep")" == "../lib/loop-keep/loop-keep" ]] || { echo "usr/bin/loop-keep is no link to the program"; exit 1; }
desktop-file-validate "$root/usr/share/applications/com.loopkeep.loopkeep.desktop"
echo "package ok: $(basename "$deb")"
