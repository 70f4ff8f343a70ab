#!/usr/bin/env bash
# Checks a Debian package of the program: that dpkg-deb reads it (with the
# version of the VERSION file and an Installed-Size that matches its files),
# that it holds the program, its link, icons at every size, desktop entry,
# AppStream metadata, manual page, changelog and a copyright file naming
# every npm package the pages carry; then what lintian (when installed),
# desktop-file-validate and appstreamcli find in it.
# With the pages' build folder it also checks that the copyright file has a
# paragraph for every package whose licence banner the pages carry.
#   check_package.sh <CPackConfig.cmake> <version> [dist]   builds it first, twice, into
#                                                  scratch folders: the two are to be the same bytes
#   check_package.sh <package.deb> <version> [dist]
set -euo pipefail
input=$1
version=$2
dist=${3:-}
source_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ "$input" == *.deb ]]; then
  deb=$input
else
  # The files' times in the package are the newest changelog entry's, as
  # `make package` sets them, so that one tree gives one package.
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$source_root/backend/packaging/changelog" -STimestamp)}
  for run in 1 2; do
    if ! cpack --config "$input" -G DEB -B "$work/out$run" >"$work/cpack.log" 2>&1; then
      cat "$work/cpack.log"
      exit 1
    fi
    made=$(find "$work/out$run" -maxdepth 1 -name '*.deb' -print -quit)
    [[ -n "$made" ]] || { echo "no .deb was made"; cat "$work/cpack.log"; exit 1; }
    sums[$run]=$(sha256sum <"$made")
  done
  if [[ "${sums[1]}" != "${sums[2]}" ]]; then
    echo "two packagings of one build differ"
    exit 1
  fi
  deb=$made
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

# The manual page renders, and tells where the program writes and what its
# exit codes mean.
page=$(gzip -dc "$root/$share/man/man1/loop-keep.1.gz" | LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -P-cbou 2>"$work/groff")
[[ ! -s "$work/groff" ]] || { echo "the manual page does not render cleanly:"; cat "$work/groff"; exit 1; }
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES; do
  grep -qx "$heading" <<<"$page" || { echo "the manual page has no $heading"; exit 1; }
done

# The changelog's newest entry is this release.
top=$(gzip -dc "$root/$share/doc/loop-keep/changelog.gz" | head -n1)
[[ "$top" == "loop-keep ($version) "* ]] || { echo "the changelog's newest entry is not $version: $top"; exit 1; }

# The copyright file names the libraries and fonts the pages are built from.
for p in vue pinia vue-i18n marked dompurify overlayscrollbars @fontsource-variable/roboto \
         @fontsource-variable/roboto-condensed @fontsource-variable/jetbrains-mono material-symbols @iconify-json/noto; do
  grep -qxF "Files: node_modules/$p/*" "$root/$share/doc/loop-keep/copyright" || { echo "the copyright file lacks $p"; exit 1; }
done

# Every paragraph names files the tree has: a package under node_modules, or
# a path of the source tree.
while read -r pattern; do
  [[ "$pattern" == "*" ]] && continue
  compgen -G "$source_root/$pattern" >/dev/null || { echo "the copyright file names $pattern, which the tree does not have"; exit 1; }
done < <(sed -n 's/^Files: //p' "$root/$share/doc/loop-keep/copyright" | tr ' ' '\n' | grep -v '^$')

# Every package that names itself in a licence banner of the pages
# ("/*! tailwindcss v4.3.5 | MIT License | … */") has its paragraph.
if [[ -n "$dist" ]]; then
  [[ -d "$dist/assets" ]] || { echo "$dist holds no built pages"; exit 1; }
  while read -r name; do
    grep -qxF "Files: node_modules/$name/*" "$root/$share/doc/loop-keep/copyright" ||
      { echo "the pages carry $name (its licence banner) and the copyright file lacks it"; exit 1; }
  done < <(cat "$dist"/*.html "$dist"/assets/*.css "$dist"/assets/*.js |
           grep -oP '/\*!\s*(@license\s+)?\K@?[A-Za-z0-9][\w.-]*(/[\w.-]+)?(?=\s+v?\d+\.\d+[^*]*\*/)' |
           tr '[:upper:]' '[:lower:]' | sort -u)
fi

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
  # Nothing at all, not even a note, about the copyright file or the
  # AppStream metadata: those two are ours to get right.
  if grep -qE '^[EWI]: .*(copyright|dep5|appstream|metainfo)' "$work/lintian"; then
    echo "lintian finds something in the copyright file or the AppStream metadata"
    exit 1
  fi
  if grep -q '^E: ' "$work/lintian"; then
    echo "lintian reports errors"
    exit 1
  fi
fi
desktop-file-validate "$root/$share/applications/$icon.desktop"
# Silent unless it finds something: its one line of success is all it may
# say. AppStream before 1.0 does not know <developer> yet (it reads
# developer_name, which the file carries beside it for them) and says so.
if ! appstreamcli validate --no-net "$root/$share/metainfo/$icon.metainfo.xml" >"$work/appstream" 2>&1 ||
   grep -v 'Validation was successful' "$work/appstream" | grep -qvE '^I: [^ ]+ unknown-tag developer$|^$'; then
  cat "$work/appstream"
  exit 1
fi
echo "package ok: $(basename "$deb")"
