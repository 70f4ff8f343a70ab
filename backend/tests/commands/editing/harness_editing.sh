#!/bin/sh
# The library-editing commands as the front end drives them, through
# lk-harness with a temporary data folder (and so a temporary home trash).
# Each request waits for its reply before the next is sent, so the events
# between two replies belong to the command in between.
# Usage: harness_editing.sh <path to lk-harness>
set -u
harness=$1
d=$(mktemp -d)
hpid=
trap '[ -n "$hpid" ] && kill "$hpid" 2>/dev/null; rm -rf "$d"' EXIT
fail=0

OPAQUE='\107\111\106\070\071\141\001\000\001\000\200\000\000\377\377\377\000\000\000\054\000\000\000\000\001\000\001\000\000\002\002\104\001\000\073'
CLEAR='\107\111\106\070\071\141\001\000\001\000\200\000\000\377\377\377\000\000\000\041\371\004\001\000\000\000\000\054\000\000\000\000\001\000\001\000\000\002\002\104\001\000\073'

bad() { echo "FAIL $*"; fail=1; }

# ---- one harness process per scenario, fed through a fifo ----------------
start() {  # name: fresh data folder, snapshot written from $d/gifs.json and $d/folders.json when present
  scen=$1
  data="$d/$scen/data"
  app="$data/Loop Keep"
  mkdir -p "$app"
  export XDG_DATA_HOME="$data"
  if [ -f "$d/gifs.json" ] || [ -f "$d/folders.json" ]; then
    { printf '{"version":"V2","indexed_folders":['; cat "$d/folders.json" 2>/dev/null
      printf '],"gifs":['; cat "$d/gifs.json" 2>/dev/null
      printf '],"sort_preference":"DateAddedDescending","autoplay_enabled":true,"view_mode":"grid","view_preferences":{},"query":"","filter_mode":"All","tag_colors":{}}'
    } > "$app/gif-library-snapshot.json"
  fi
  rm -f "$d/gifs.json" "$d/folders.json"
  rm -f "$d/in"; mkfifo "$d/in"
  : > "$d/out"
  "$harness" < "$d/in" > "$d/out" 2> "$d/$scen/err" &
  hpid=$!
  exec 3> "$d/in"
  n=0
  [ -f "$app/gif-library-snapshot.json" ] && req load_snapshot '{}'
}
stop() { exec 3>&-; wait "$hpid"; hpid=; }

# req cmd args: sends one request and waits for its reply; sets $reply (the
# ok value or err text line) and $d/events (the events it sent, one a line).
req() {
  n=$((n + 1))
  before=$(wc -l < "$d/out")
  printf '{"id":%s,"cmd":"%s","args":%s}\n' "$n" "$1" "$2" >&3
  i=0
  while ! grep -q "^{\"id\":$n," "$d/out"; do
    i=$((i + 1))
    if [ $i -gt 600 ]; then bad "$scen: no reply to $1"; break; fi
    sleep 0.05
  done
  reply=$(grep "^{\"id\":$n," "$d/out" | sed "s/^{\"id\":$n,//; s/}\$//")
  tail -n +$((before + 1)) "$d/out" | grep '^{"event"' > "$d/events"
}
expect_reply() {  # label exact
  [ "$reply" = "$2" ] || bad "$scen/$1: reply $reply, wanted $2"
}
expect_reply_has() {  # label fixed-text
  case $reply in *"$2"*) ;; *) bad "$scen/$1: reply lacks $2: $reply" ;; esac
}
expect_reply_lacks() {
  case $reply in *"$2"*) bad "$scen/$1: reply has $2: $reply" ;; esac
}
expect_events() {  # label file-with-wanted-lines
  cmp -s "$2" "$d/events" || { bad "$scen/$1: events differ"; diff "$2" "$d/events"; }
}
no_events() {  # label
  [ -s "$d/events" ] && { bad "$scen/$1: unexpected events"; cat "$d/events"; }
  return 0
}
saved_has() {  # label fixed-text: the snapshot file on disk holds it
  grep -qF -- "$2" "$app/gif-library-snapshot.json" || bad "$scen/$1: snapshot lacks $2"
}
saved_lacks() {
  grep -qF -- "$2" "$app/gif-library-snapshot.json" && bad "$scen/$1: snapshot still has $2"
  return 0
}

uuid() { printf 'abcdef00-0000-4000-8000-%012d' "$1"; }
item() {  # n path [extra json fields]
  printf '%s{"id":"%s","file_path":"%s","file_name":"%s","file_size":35,"date_added":"2020-01-01T00:00:00Z","title":"t","tags":[],"usage_count":0%s}' \
    "$sep" "$(uuid "$1")" "$2" "$(basename "$2")" "${3:-}" >> "$d/gifs.json"
  sep=,
}
folder() {  # n path
  printf '%s{"id":"%s","path":"%s","date_added":"2020-01-01T00:00:00Z","last_scan":null,"error":null}' \
    "$fsep" "$(uuid "$1")" "$2" >> "$d/folders.json"
  fsep=,
}
progress() {  # current total file|null
  f=null
  [ "$3" != null ] && f="\"$3\""
  printf '{"event":"indexing_progress","payload":{"current_count":%s,"total_count":%s,"current_folder":"Derived data","current_file":%s}}\n' "$1" "$2" "$f"
}
complete() {  # current total ok
  printf '{"event":"indexing_complete","payload":{"current_count":%s,"total_count":%s,"current_folder":"Derived data","current_file":null,"mode":"derived","ok":%s}}\n' "$1" "$2" "$3"
}
updated() { printf '{"event":"snapshot_updated","payload":{"reason":"%s"}}\n' "$1"; }
preview_of() {  # source path -> preview path in the current data folder
  printf '%s/previews/%s-%s.png' "$app" "$(printf '%s' "$1" | md5sum | cut -c1-32)" "$(basename "$1" .gif)"
}

# ---- derived-data reindexing ----------------------------------------------
g="$d/gifs"
mkdir -p "$g"
sep=
for k in $(seq 1 60); do
  f=$(printf '%s/g%02d.gif' "$g" "$k")
  if [ $((k % 2)) -eq 0 ]; then printf "$CLEAR" > "$f"; else printf "$OPAQUE" > "$f"; fi
  item "$k" "$f" ',"indexed":true,"has_transparency":true,"is_sticker":false'
done
rm "$g/g03.gif"  # gone, and no preview to fall back on
start derived
# Options missing one flag: refused by the command layer before any event.
req reindex_gif_derived_data '{"options":{"preview_images":true}}'
expect_reply_has missing_flag '"err":'
expect_reply_has missing_flag 'sticker_suggestions'
no_events missing_flag
[ -e "$app/previews" ] && bad "derived/missing_flag: preview folder made"

req reindex_gif_derived_data '{"options":{"preview_images":true,"sticker_suggestions":true}}'
{ progress 0 60 null; progress 25 60 g25.gif; progress 50 60 g50.gif; progress 60 60 g60.gif
  updated derived_data_reindexed; complete 60 60 true; } > "$d/want"
expect_events both "$d/want"
p1=$(preview_of "$g/g01.gif")
[ -f "$p1" ] || bad "derived/both: no preview file $p1"
expect_reply_has both "\"file_name\":\"g01.gif\",\"file_size\":35"
expect_reply_has both "\"preview_path\":\"$p1\",\"has_transparency\":false"
expect_reply_has both "\"preview_path\":\"$(preview_of "$g/g02.gif")\",\"has_transparency\":true"
# The missing file lost its preview path and its verdict; nothing else moved.
expect_reply_has both "\"file_name\":\"g03.gif\",\"file_size\":35,\"date_added\":\"2020-01-01T00:00:00Z\",\"title\":\"t\",\"tags\":[],\"usage_count\":0,\"file_type\":\"gif\",\"is_sticker\":false,\"indexed\":true}"
saved_has both "\"preview_path\": \"$p1\""

# A source gone since, with its preview still there, keeps the preview.
rm "$g/g05.gif"
req reindex_gif_derived_data '{"options":{"preview_images":true,"sticker_suggestions":false}}'
expect_reply_has preview_kept "\"file_name\":\"g05.gif\",\"file_size\":35,\"date_added\":\"2020-01-01T00:00:00Z\",\"title\":\"t\",\"tags\":[],\"usage_count\":0,\"file_type\":\"gif\",\"preview_path\":\"$(preview_of "$g/g05.gif")\",\"has_transparency\":false"

# Only the verdicts: no preview path changes even when the preview is gone.
rm "$p1"
req reindex_gif_derived_data '{"options":[false,true]}'
expect_reply_has array_form "\"preview_path\":\"$p1\",\"has_transparency\":false"

# Neither: the list as it is, and one completion with the count for both.
req reindex_gif_derived_data '{"options":{"preview_images":false,"sticker_suggestions":false}}'
complete 60 60 true > "$d/want"
expect_events neither "$d/want"
expect_reply_has neither "\"preview_path\":\"$p1\""

# A snapshot that cannot be replaced: the pass runs, the save fails, no
# "snapshot_updated", completion ok false; the library keeps the new data.
rm "$app/gif-library-snapshot.json"
mkdir -p "$app/gif-library-snapshot.json/in-the-way"
req reindex_gif_derived_data '{"options":{"preview_images":true,"sticker_suggestions":false}}'
{ progress 0 60 null; progress 25 60 g25.gif; progress 50 60 g50.gif; progress 60 60 g60.gif
  complete 60 60 false; } > "$d/want"
expect_events save_fails "$d/want"
expect_reply_has save_fails '"err":'
[ -f "$p1" ] || bad "derived/save_fails: the missing preview was not written again"
stop

# A file where the preview folder goes is kept aside and the folder made:
# the pass runs as over an empty library.
start nopreview
printf 'x' > "$app/previews"
req reindex_gif_derived_data '{"options":{"preview_images":true,"sticker_suggestions":true}}'
{ progress 0 0 null; updated derived_data_reindexed; complete 0 0 true; } > "$d/want"
expect_events nopreview "$d/want"
expect_reply nopreview '"ok":[]'
[ -d "$app/previews" ] || bad "nopreview: no preview folder"
ls "$app"/previews.corrupt-* >/dev/null 2>&1 || bad "nopreview: the file was not kept aside"
stop

# An empty library with previews: the folder is made, 0 of 0 and a save.
start empty
req reindex_gif_derived_data '{"options":{"preview_images":true,"sticker_suggestions":false}}'
{ progress 0 0 null; updated derived_data_reindexed; complete 0 0 true; } > "$d/want"
expect_events empty "$d/want"
expect_reply empty '"ok":[]'
[ -d "$app/previews" ] || bad "empty: no preview folder"
[ -f "$app/gif-library-snapshot.json" ] || bad "empty: not saved"
stop

# ---- folder records ----------------------------------------------------------
start folders_empty
req update_folder_scan_timestamps '{"folderIds":[]}'
expect_reply empty_ids '"ok":null'
[ -f "$app/gif-library-snapshot.json" ] || bad "folders_empty: not saved"
stop

fsep=
folder 1 /srv/one
folder 2 /srv/two
folder 3 /srv/three
start folders
# One bad id among good ones: nothing is stamped.
req update_folder_scan_timestamps "{\"folderIds\":[\"$(uuid 1)\",\"not-a-uuid\"]}"
expect_reply_has bad_id '"err":"Invalid folder ID: '
saved_lacks bad_id '"last_scan": "'
# Upper case, braces, 32 digits and urn: forms; the unknown id is ignored.
req update_folder_scan_timestamps '{"folderIds":["ABCDEF00-0000-4000-8000-000000000001","{abcdef00-0000-4000-8000-000000000002}","urn:uuid:abcdef00-0000-4000-8000-000000000009","ABCDEF00000040008000000000000001"]}'
expect_reply forms '"ok":null'
stamps=$(grep -o '"last_scan": "[^"]*"' "$app/gif-library-snapshot.json")
[ "$(printf '%s\n' "$stamps" | wc -l)" -eq 2 ] || bad "folders/forms: stamps $stamps"
[ "$(printf '%s\n' "$stamps" | sort -u | wc -l)" -eq 1 ] || bad "folders/forms: differing stamps $stamps"
req update_folder_scan_timestamps '{"folderIds":["URN:UUID:abcdef00-0000-4000-8000-000000000003"]}'
expect_reply_has urn_upper '"err":"Invalid folder ID: '

name255=$(printf 'é%.0s' $(seq 255))
name256=$(printf 'é%.0s' $(seq 256))
while IFS='|' read -r label id name want; do
  req rename_folder_display_name "{\"folderId\":\"$id\",\"newName\":$name}"
  expect_reply "rename_$label" "$want"
done <<EOF
trimmed|{ABCDEF00-0000-4000-8000-000000000001}|"  first  "|"ok":null
again|abcdef00-0000-4000-8000-000000000001|"\u00a0 Second name \u3000"|"ok":null
blank|abcdef00-0000-4000-8000-000000000001|" \t\n\r\u2028 "|"err":"Display name cannot be empty"
bad_id_first|abcd|""|"err":"Invalid folder ID: invalid length: found 4"
unknown_upper|ABCDEF00-0000-4000-8000-0000000000AB|"x"|"err":"Folder with ID ABCDEF00-0000-4000-8000-0000000000AB not found"
max|abcdef00000040008000000000000002|"$name255"|"ok":null
too_long|urn:uuid:abcdef00-0000-4000-8000-000000000003|"$name256"|"err":"Display name cannot exceed 255 characters"
EOF
saved_has renamed '"display_name": "Second name"'
saved_has renamed "\"display_name\": \"$name255\""
stop

# ---- stickers ----------------------------------------------------------------
sep=
item 1 /srv/a.gif ',"has_transparency":true'
item 2 /srv/b.gif ',"has_transparency":true'
item 3 /srv/c.gif ',"has_transparency":false'
item 4 /srv/d.gif ''
item 5 /srv/e.gif ',"has_transparency":true,"is_sticker":true'
item 6 /srv/f.gif ',"has_transparency":true,"indexed":false'
start stickers
req add_all_indexed_stickers '{}'
expect_reply bulk '"ok":3'
updated stickers_bulk_added > "$d/want"
expect_events bulk "$d/want"
[ "$(grep -c '"is_sticker": true' "$app/gif-library-snapshot.json")" -eq 4 ] || bad "stickers/bulk: saved flags"
req add_all_indexed_stickers '{}'
expect_reply bulk_none '"ok":0'
expect_events bulk_none "$d/want"

while IFS='|' read -r label cmd id want; do
  req "$cmd" "{\"itemId\":\"$id\"}"
  case $want in
    err:*) expect_reply "$label" "\"err\":\"${want#err:}\"" ;;
    *) expect_reply_has "$label" "\"file_path\":\"/srv/$want\"" ;;
  esac
done <<EOF
mark_upper|mark_as_sticker|ABCDEF00-0000-4000-8000-000000000003|c.gif
mark_braced|mark_as_sticker|{abcdef00-0000-4000-8000-000000000004}|d.gif
unmark_digits|unmark_as_sticker|ABCDEF00000040008000000000000001|a.gif
unmark_urn|unmark_as_sticker|urn:uuid:abcdef00-0000-4000-8000-000000000002|b.gif
mark_bad|mark_as_sticker|abc|err:invalid length: found 3
mark_bad_char|unmark_as_sticker|abcdef00-0000-4000-8000-00000000000g|err:invalid character: found \`g\` at 35
mark_unknown|mark_as_sticker|abcdef00-0000-4000-8000-000000000099|err:GIF not found
EOF
req mark_as_sticker "{\"itemId\":\"$(uuid 3)\"}"
expect_reply_has mark_twice '"is_sticker":true'
req unmark_as_sticker "{\"itemId\":\"$(uuid 3)\"}"
expect_reply_has unmark '"is_sticker":false'
stop

# A save that fails: the count is not sent, nor the event.
sep=
item 1 /srv/a.gif ',"has_transparency":true'
start stickers_unsaved
rm "$app/gif-library-snapshot.json"
mkdir -p "$app/gif-library-snapshot.json/in-the-way"
req add_all_indexed_stickers '{}'
expect_reply_has bulk_unsaved '"err":'
no_events bulk_unsaved
stop

# ---- deletion --------------------------------------------------------------
t="$d/del"
mkdir -p "$t/dir.gif"
for k in keep one two dup; do printf "$OPAQUE" > "$t/$k.gif"; done
ln -s loop.gif "$t/loop.gif"  # a link to itself: its metadata cannot be read
sep=
item 1 "$t/one.gif"
item 2 "$t/gone.gif"
item 3 /proc/self/status
item 4 "$t/loop.gif"
item 5 "$t/dir.gif"
item 6 "$t/keep.gif"
item 7 "$t/two.gif"
item 8 "$t/dup.gif"
item 9 "$t/gone2.gif"
item 10 "$t/loop.gif"
item 11 "$t/keep.gif/inside.gif"  # a path through a file: gone as well
start delete
trash="$XDG_DATA_HOME/Trash"
mkdir -p "$app/previews"
printf 'png' > "$(preview_of "$t/one.gif")"
arg() { printf '{"item":{"id":"%s","file_path":"%s","file_name":"x.gif","file_size":1,"date_added":"2020-01-01T00:00:00Z","title":"","tags":[],"usage_count":0}}' "$1" "$2"; }
# The stored path is trashed, not the one sent.
req delete_gif "$(arg "$(uuid 1)" "$t/keep.gif")"
expect_reply sent_path '"ok":null'
[ -f "$trash/files/one.gif" ] || bad "delete/sent_path: not in the trash"
grep -q "^Path=$t/one.gif\$" "$trash/info/one.gif.trashinfo" 2>/dev/null || bad "delete/sent_path: no trashinfo"
[ -f "$t/keep.gif" ] || bad "delete/sent_path: the argument's path was touched"
[ -f "$(preview_of "$t/one.gif")" ] || bad "delete/sent_path: preview removed"
saved_lacks sent_path "\"$(uuid 1)\""

while read -r label k want; do
  req delete_gif "$(arg "$(uuid "$k")" /x)"
  expect_reply_has "$label" "$want"
done <<EOF
already_gone 2 "ok":null
through_a_file 11 "ok":null
unknown 99 "err":"GIF not found"
not_trashable 3 "err":"Failed to move file to trash: 
unreadable 4 "err":"Cannot read file metadata of $t/loop.gif: Too many levels of symbolic links (os error 40)"
folder 5 "err":"Path is not a file: $t/dir.gif"
EOF
saved_lacks already_gone "\"$(uuid 2)\""
saved_lacks through_a_file "\"$(uuid 11)\""
for k in 3 4 5; do saved_has "kept_$k" "\"$(uuid "$k")\""; done

# Duplicates: each requested id gives one entry, in request order.
req delete_duplicate_gifs "{\"ids\":[\"$(uuid 7)\",\"$(uuid 7)\",\"$(uuid 98)\",\"$(uuid 9)\",\"$(uuid 3)\",\"$(uuid 10)\",\"{$(uuid 8)}\"]}"
expect_reply_has dups "\"ok\":{\"deleted_ids\":[\"$(uuid 7)\",\"$(uuid 7)\",\"$(uuid 9)\",\"$(uuid 8)\"],\"failures\":[{\"id\":\"$(uuid 98)\",\"error\":\"GIF not found\"},{\"id\":\"$(uuid 3)\",\"error\":\"Failed to move file to trash: "
expect_reply_has dups "{\"id\":\"$(uuid 10)\",\"error\":\"Cannot read file metadata of $t/loop.gif: Too many levels of symbolic links (os error 40)\"}]}"
for f in two dup; do
  [ -f "$trash/files/$f.gif" ] && [ -f "$trash/info/$f.gif.trashinfo" ] || bad "delete/dups: $f.gif not in the trash"
done
for k in 7 8 9; do saved_lacks "dups_$k" "\"$(uuid "$k")\""; done
saved_has dups_kept "\"$(uuid 10)\""

# Nothing deleted: nothing saved (the file in the way stays a folder).
rm "$app/gif-library-snapshot.json"
req delete_duplicate_gifs "{\"ids\":[\"$(uuid 97)\"]}"
expect_reply none_deleted "\"ok\":{\"deleted_ids\":[],\"failures\":[{\"id\":\"$(uuid 97)\",\"error\":\"GIF not found\"}]}"
req delete_duplicate_gifs '{"ids":[]}'
expect_reply empty '"ok":{"deleted_ids":[],"failures":[]}'
[ -e "$app/gif-library-snapshot.json" ] && bad "delete/none_deleted: saved"
req delete_duplicate_gifs '{"ids":["nope"]}'
expect_reply_has bad_arg '"err":'
expect_reply_has bad_arg 'ids'

# A save failure after a move replaces the whole reply.
mkdir -p "$app/gif-library-snapshot.json/in-the-way"
req delete_duplicate_gifs "{\"ids\":[\"$(uuid 6)\"]}"
expect_reply_has unsaved '"err":'
[ -f "$trash/files/keep.gif" ] || bad "delete/unsaved: file not moved"
# ... and the item has left the library in memory all the same.
req delete_duplicate_gifs "{\"ids\":[\"$(uuid 6)\"]}"
expect_reply unsaved_gone "\"ok\":{\"deleted_ids\":[],\"failures\":[{\"id\":\"$(uuid 6)\",\"error\":\"GIF not found\"}]}"
req set_duplicate_management_enabled '{"enabled":false}'
expect_reply switch '"ok":null'
req set_duplicate_management_enabled '{}'
expect_reply_has switch_missing 'enabled'
stop

[ $fail -eq 0 ] && echo "editing harness: all scenarios passed"
exit $fail
