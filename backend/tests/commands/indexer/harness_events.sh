#!/bin/sh
# Event sequences of the indexing commands as the front end receives them,
# through lk-harness. Usage: harness_events.sh <path to lk-harness>
set -u
harness=$1
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
export XDG_DATA_HOME="$d/data"
mkdir -p "$d/a" "$d/b" "$d/u" "$XDG_DATA_HOME"
printf 'GIF89a' > "$d/a/one.gif"
printf 'GIF89a' > "$d/b/two.gif"
for n in 1 2 3; do printf 'GIF89a' > "$d/u/u$n.gif"; done
fail=0

folder() { printf '{"id":"00000000-0000-4000-8000-00000000000%s","path":"%s","date_added":"2020-01-01T00:00:00Z"}' "$1" "$2"; }
item() {
  printf '{"id":"00000000-0000-4000-8000-00000000010%s","file_path":"%s","file_name":"%s","file_size":6,"date_added":"2020-01-01T00:00:00Z","title":"%s","tags":[],"usage_count":0,"indexed":false}' \
    "$1" "$2" "$(basename "$2")" "$(basename "$2")"
}
ev() {  # event current total folder file|null
  f=null
  [ "$5" != null ] && f="\"$5\""
  printf '{"event":"%s","payload":{"current_count":%s,"total_count":%s,"current_folder":"%s","current_file":%s}}\n' "$1" "$2" "$3" "$4" "$f"
}
check() {  # name request expected-events-file reply-prefix
  printf '%s\n' "$2" | "$harness" > "$d/out" 2> "$d/err"
  grep '^{"event"' "$d/out" > "$d/events"
  if ! cmp -s "$3" "$d/events"; then
    echo "FAIL $1: events differ"; diff "$3" "$d/events"; fail=1
  fi
  if ! grep -q "^{\"id\":1,\"ok\":$4" "$d/out"; then
    echo "FAIL $1: reply"; cat "$d/out"; fail=1
  fi
}

# The progress walk over two folders: the count, one event per file found
# (with its folder), the completion; nothing unindexed, so no second series.
{
  ev indexing_progress 0 2 "" null
  ev indexing_progress 1 2 "$d/a" "$d/a/one.gif"
  ev indexing_progress 2 2 "$d/b" "$d/b/two.gif"
  ev indexing_complete 2 2 "" null
} > "$d/want1"
check sync_progress "{\"id\":1,\"cmd\":\"sync_index_with_progress\",\"args\":{\"folders\":[$(folder 1 "$d/a"),$(folder 2 "$d/b")],\"existingItems\":[]}}" "$d/want1" '{"items":\[{'

# No folders: still the count event and the completion, both 0 of 0.
{
  ev indexing_progress 0 0 "" null
  ev indexing_complete 0 0 "" null
} > "$d/want2"
check sync_empty '{"id":1,"cmd":"sync_index_with_progress","args":{"folders":[],"existingItems":[]}}' "$d/want2" '{"items":\[\],'

# Three unindexed items: 0 of 3, one event per item, 3 of 3.
{
  ev indexing_progress 0 3 "" null
  for n in 1 2 3; do ev indexing_progress $n 3 "" "$d/u/u$n.gif"; done
  ev indexing_complete 3 3 "" null
} > "$d/want3"
check index_unindexed "{\"id\":1,\"cmd\":\"index_unindexed_files\",\"args\":{\"items\":[$(item 1 "$d/u/u1.gif"),$(item 2 "$d/u/u2.gif"),$(item 3 "$d/u/u3.gif")]}}" "$d/want3" '\[{'

# New files then the caller's unindexed items: two series.
{
  ev indexing_progress 0 2 "" null
  ev indexing_progress 1 2 "" "$d/a/one.gif"
  ev indexing_progress 2 2 "" "$d/b/two.gif"
  ev indexing_complete 2 2 "" null
  ev indexing_progress 0 3 "" null
  for n in 1 2 3; do ev indexing_progress $n 3 "" "$d/u/u$n.gif"; done
  ev indexing_complete 3 3 "" null
} > "$d/want4"
check index_new "{\"id\":1,\"cmd\":\"index_new_gifs_only\",\"args\":{\"folders\":[$(folder 1 "$d/a"),$(folder 2 "$d/b")],\"existingItems\":[$(item 1 "$d/u/u1.gif"),$(item 2 "$d/u/u2.gif"),$(item 3 "$d/u/u3.gif")]}}" "$d/want4" '{"items":\[{'

exit $fail
