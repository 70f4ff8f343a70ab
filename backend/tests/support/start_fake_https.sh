# Sourced by shell tests: start_fake_https <lk-fake-https> <folder> <script.json>
# starts the scripted HTTPS server as a process in the background, waits for
# it to write its port, and sets `fpid` (kill it when done) and `port`. The
# client trusts <folder>/ca.pem. Exits the test when the server does not start.
start_fake_https() {
  "$1" "$2" "$3" 2> "$2.err" &
  fpid=$!
  _i=0
  while [ ! -f "$2/port" ]; do
    _i=$((_i + 1))
    if [ $_i -gt 200 ]; then echo "FAIL the fake HTTPS server did not start"; cat "$2.err"; exit 1; fi
    sleep 0.05
  done
  port=$(cat "$2/port")
}
