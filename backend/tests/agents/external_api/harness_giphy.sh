#!/bin/sh
# A GIPHY search through lk-harness, the program's real state and commands,
# with LOOPKEEP_GIPHY_API_BASE at the fake GIPHY run as a process: the reply
# must be the expected page byte for byte, and the request the expected one.
# Usage: harness_giphy.sh <lk-harness> <lk-fake-https> <data folder>
set -u
. "$(dirname "$0")/../../support/start_fake_https.sh"
harness=$1
fake=$2
data=$3
d=$(mktemp -d)
fpid=
trap '[ -n "$fpid" ] && kill "$fpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$d"' EXIT
key=LkTestKey0123456789abcdefGHIJKL9

start_fake_https "$fake" "$d/fake" "$data/harness_script.json"

printf '%s\n' '{"id":1,"cmd":"search_external_provider","args":{"provider":"giphy","query":" cats ","limit":2}}' |
  env -u GIPHY_TEST_KEY -u LOOPKEEP_DEFAULT_GIPHY_API_KEY -u LOOPKEEP_GIPHY_WEB_BASE \
    XDG_DATA_HOME="$d/home" GIPHY_API_KEY="$key" LOOPKEEP_GIPHY_API_BASE="https://127.0.0.1:$port" \
    LOOPKEEP_EXTRA_CA_FILE="$d/fake/ca.pem" "$harness" > "$d/out" 2> "$d/err"

fail=0
printf '{"id":1,"ok":%s}\n' "$(cat "$data/search_page_expected.json")" > "$d/want"
if ! cmp -s "$d/want" "$d/out"; then
  echo "FAIL reply differs"; echo "want: $(cat "$d/want")"; echo "got:  $(cat "$d/out")"; fail=1
fi
want_req="\"path\":\"/v1/gifs/search\",\"query\":\"q=+cats+&limit=2&offset=0&rating=pg-13&api_key=$key\""
if ! grep -qF "$want_req" "$d/fake/requests.jsonl"; then
  echo "FAIL request differs: $(cat "$d/fake/requests.jsonl")"; fail=1
fi
if grep -qF "$key" "$d/out" "$d/err"; then echo "FAIL the key shows in the output"; fail=1; fi
exit $fail
