#!/bin/sh
# An import of a GIPHY GIF through lk-harness, the program's real state and
# commands, with the fake GIPHY run as a process serving the file; then a
# new process loads the library, which must hold the item with its file and
# its preview in place.
# Usage: harness_import.sh <lk-harness> <lk-fake-https>
set -u
. "$(dirname "$0")/../../support/start_fake_https.sh"
harness=$1
fake=$2
d=$(mktemp -d)
fpid=
trap '[ -n "$fpid" ] && kill "$fpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$d"' EXIT
fail=0
bad() { echo "FAIL $1"; fail=1; }

# A 1×1 GIF.
printf '\107\111\106\070\071\141\001\000\001\000\200\000\000\377\377\377\000\000\000\054\000\000\000\000\001\000\001\000\000\002\002\104\001\000\073' > "$d/one.gif"
printf '%s\n' '{"replies":[{"status":200,"headers":{"Content-Type":"image/gif"},"body_file":"one.gif"}]}' > "$d/script.json"
start_fake_https "$fake" "$d/fake" "$d/script.json"

mkdir -p "$d/run"
run() {  # request line → $d/out, $d/err
  printf '%s\n' "$1" |
    env -u GIPHY_API_KEY -u GIPHY_TEST_KEY HOME="$d" XDG_DATA_HOME="$d/data" XDG_RUNTIME_DIR="$d/run" \
      LOOPKEEP_EXTRA_CA_FILE="$d/fake/ca.pem" "$harness" > "$d/out" 2> "$d/err"
}

url="https://127.0.0.1:$port/media/abc/giphy.gif?cid=x"
run "{\"id\":1,\"cmd\":\"import_external_gif\",\"args\":{\"item\":{\"external_id\":\"abc-123\",\"provider\":\"giphy\",\"title\":\"Cat\",\"gif_url\":\"$url\",\"tags\":[\"Cats\"]},\"copyAfterImport\":false}}"
file="$d/data/Loop Keep/imports/giphy_abc_123.gif"
grep -q "^{\"id\":1,\"ok\":{\"id\":\"[0-9a-f-]*\",\"file_path\":\"$file\",\"file_name\":\"giphy_abc_123.gif\",\"file_size\":35," "$d/out" ||
  bad "import reply: $(cat "$d/out") $(cat "$d/err")"
[ "$(grep -c '^{"event":"indexing_' "$d/out")" = 3 ] || bad "import events: $(cat "$d/out")"
cmp -s "$d/one.gif" "$file" || bad "the stored file differs from the served one"
grep -qF '"path":"/media/abc/giphy.gif","query":"cid=x"' "$d/fake/requests.jsonl" || bad "request: $(cat "$d/fake/requests.jsonl")"

run '{"id":2,"cmd":"load_snapshot","args":{}}'
grep -qF "\"file_path\":\"$file\"" "$d/out" || bad "load_snapshot lacks the item: $(cat "$d/out")"
grep -qF '"tags":["downloaded","cats"]' "$d/out" || bad "load_snapshot lacks the tags: $(cat "$d/out")"
grep -qF '"indexed":true' "$d/out" || bad "the loaded item is not indexed"
preview=$(grep -o '"preview_path":"[^"]*"' "$d/out" | head -n 1 | sed 's/^"preview_path":"//; s/"$//')
case $preview in
  "$d/data/Loop Keep/previews/"*.png) [ -s "$preview" ] || bad "the preview $preview is missing" ;;
  *) bad "preview path: '$preview'" ;;
esac
exit $fail
