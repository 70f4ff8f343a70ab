#!/bin/sh
# The reporting commands through lk-harness, the program's real command
# registry: version and architecture, the analytics context read from a
# machine-id file of the test's own, and a feedback message to the fake
# service run as a process, whose token must show in the request and in no
# output of the harness.
# Usage: harness_reporting.sh <lk-harness> <lk-fake-https> <VERSION file>
set -u
. "$(dirname "$0")/../../support/start_fake_https.sh"
harness=$1
fake=$2
version=$(tr -d ' \n\r' < "$3")
data=$(dirname "$0")/data
d=$(mktemp -d)
fpid=
trap '[ -n "$fpid" ] && kill "$fpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$d"' EXIT
token=u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzdocJ2isAjIhKtJ0RlgLKOmxgJ
fail=0

run() {  # run <output name> <request line>: one request through a fresh harness
  printf '%s\n' "$2" | env -u COMPUTERNAME XDG_DATA_HOME="$d/home" "$harness" > "$d/$1.out" 2>> "$d/err"
}
expect() {  # expect <output name> <whole expected line>
  if [ "$(cat "$d/$1.out")" != "$2" ]; then echo "FAIL $1: want $2, got $(cat "$d/$1.out")"; fail=1; fi
}

run version '{"id":1,"cmd":"get_current_version"}'
expect version "{\"id\":1,\"ok\":\"$version\"}"
run arch '{"id":2,"cmd":"get_current_architecture","args":{}}'
expect arch '{"id":2,"ok":"x86_64"}'

# sha256("test-salt:4f3c2a1b9e8d7c6b5a4f3e2d1c0b9a88"), from sha256sum.
printf '4F3C2A1B9E8D7C6B5A4F3E2D1C0B9A88\n' > "$d/machine-id"
LK_HARNESS_MACHINE_ID_FILE="$d/machine-id" POSTHOG_DEVICE_ID_SALT=test-salt \
  run context '{"id":3,"cmd":"get_analytics_context"}'
expect context '{"id":3,"ok":{"app_platform":"linux","app_architecture":"x86_64","app_device_id_hash":"7f645c7135f73c1dd1ee585c5103766f464d60aa5b2983986aed1b15d3f8f0e0"}}'
LK_HARNESS_MACHINE_ID_FILE="$d/none" run nocontext '{"id":4,"cmd":"get_analytics_context"}'
expect nocontext '{"id":4,"ok":{"app_platform":"linux","app_architecture":"x86_64","app_device_id_hash":null}}'

start_fake_https "$fake" "$d/fake" "$data/feedback_script.json"
msg='{"id":5,"cmd":"submit_feedback_message","args":{"payload":{"way_of_contact":"me","message_type":"Bug Report","message":"hi","include_system_info":true}}}'
export LOOPKEEP_FEEDBACK_ENDPOINT="https://127.0.0.1:$port" LOOPKEEP_FEEDBACK_TOKEN="$token" \
  LOOPKEEP_EXTRA_CA_FILE="$d/fake/ca.pem" HOSTNAME=harness-box
run sent "$msg"
expect sent '{"id":5,"ok":null}'
run refused "$msg"
expect refused '{"id":5,"err":"Failed to submit message: HTTP 404 Not Found"}'

want_body="{\"WayOfContact\":\"me\",\"MessageType\":\"Bug Report\",\"Message\":\"hi\",\"SystemInfo\":[\"OS: linux\",\"App: Loop Keep $version\",\"Device: harness-box\"]}"
want_body_json=$(printf '%s' "$want_body" | sed 's/\\/\\\\/g; s/"/\\"/g')
if ! grep -qF "\"path\":\"/message\"" "$d/fake/requests.jsonl" ||
   ! grep -qF "[\"Authorization\",\"Bearer $token\"]" "$d/fake/requests.jsonl" ||
   ! grep -qF "\"body\":\"$want_body_json\"" "$d/fake/requests.jsonl"; then
  echo "FAIL request differs: $(cat "$d/fake/requests.jsonl")"; fail=1
fi
if grep -qF "$token" "$d"/*.out "$d/err"; then echo "FAIL the token shows in the output"; fail=1; fi
exit $fail
