#!/usr/bin/env bash
# Checks a Debian package of the program: that dpkg-deb reads it (with the
# version of the VERSION file and an Installed-Size that matches its files),
# that it holds the program, its link, icons at every size, desktop entry,
# AppStream metadata, manual page, changelog and a copyright file naming
# every npm package the pages carry; then what lintian (when installed),
# desktop-file-validate and appstreamcli find in it.
#   check_package.sh <CPackConfig.cmake> <version>   builds it first, into a scratch folder
#   check_package.sh <package.deb> <version>
set -euo pipefail
input=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ "$input" == *.deb ]]; then
  deb=$input
else
  if ! cpack --config "$input" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
  fi
  deb=$(find "$work/out" -maxdepth 1 -name '*.deb' -print -quit)
  [[ -n "$deb" ]] || { echo "no .deb was made"; cat "$work/cpack.log"; exit 1; }
fi

dpkg-deb --info "$deb" >"$work/info"
for field in "Package: loop-keep" "Version: $version" "Architecture: amd64" "Depends: " "Recommends: pkexec"; do
  grep -q "^ $field" "$work/info" || { echo "control lacks \"$field\""; cat "$work/info"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
root=$work/root
share=usr/share
icon=com.loopkeep.loopkeep
files=(usr/lib/loop-keep/loop-keep usr/lib/loop-keep/icons/light_icon.png usr/lib/loop-keep/icons/dark_icon.png
       $share/applications/$icon.desktop $share/metainfo/$icon.metainfo.xml
       $share/icons/hicolor/scalable/apps/$icon.svg
       $share/man/man1/loop-keep.1.gz $share/doc/loop-keep/changelog.gz $share/doc/loop-keep/copyright)
for size in 16 24 32 48 64 128 256 512; do files+=("$share/icons/hicolor/${size}x${size}/apps/$icon.png"); done
for f in "${files[@]}"; do
  [[ -f "$root/$f" ]] || { echo "missing $f"; exit 1; }
done
[[ -x "$root/usr/lib/loop-keep/loop-keep" ]] || { echo "the program is not executable"; exit 1; }
[[ "$(readlink "$root/usr/bin/loop-keep")" == "../lib/loop-keep/loop-keep" ]] || { echo "usr/bin/loop-keep is no link to the program"; exit 1; }

# Each bitmap icon is drawn at the size its folder names (a PNG's width and
# height are the big-endian words at bytes 16 and 20).
for size in 16 24 32 48 64 128 256 512; do
  png=$root/$share/icons/hicolor/${size}x${size}/apps/$icon.png
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ "$w $h" == "$size $size" ]] || { echo "the ${size}x${size} icon is ${w}x${h}"; exit 1; }
done

# The changelog's newest entry is this release.
top=$(gzip -dc "$root/$share/doc/loop-keep/changelog.gz" | head -n1)
[[ "$top" == "loop-keep ($version) "* ]] || { echo "the changelog's newest entry is not $version: $top"; exit 1; }

# The copyright file names the libraries and fonts the pages are built from.
for p in vue pinia vue-i18n marked dompurify overlayscrollbars @fontsource-variable/roboto \
         @fontsource-variable/roboto-condensed @fontsource-variable/jetbrains-mono material-symbols @iconify-json/noto; do
  grep -qxF "Files: node_modules/$p/*" "$root/$share/doc/loop-keep/copyright" || { echo "the copyright file lacks $p"; exit 1; }
done

# Installed-Size (KiB) is what the files take once installed: dpkg's count,
# one KiB block or part of one per file, give or take the folders.
installed=$(sed -n 's/^ Installed-Size: //p' "$work/info")
counted=$(find "$root" -type f -printf '%s\n' | awk '{k += int(($1 + 1023) / 1024)} END {print k}')
if ((installed < counted || installed > counted + counted / 20 + 64)); then
  echo "Installed-Size is $installed KiB, the files take $counted KiB"
  exit 1
fi

if command -v lintian >/dev/null; then
  # Lintian's own notes ("N:") and its refusal to judge as root are no findings.
  lintian -I --pedantic --allow-root "$deb" >"$work/lintian" 2>&1 || true
  grep -v '^N: ' "$work/lintian" || true
  if grep -q '^E: ' "$work/lintian"; then
    echo "lintian reports errors"
    exit 1
  fi
fi
desktop-file-validate "$root/$share/applications/$icon.desktop"
# Silent unless it finds something: its one line of success is all it may say.
if ! appstreamcli validate --no-net "$root/$share/metainfo/$icon.metainfo.xml" >"$work/appstream" 2>&1 ||
   grep -qv 'Validation was successful' "$work/appstream"; then
  cat "$work/appstream"
  exit 1
fi
echo "package ok: $(basename "$deb")"
