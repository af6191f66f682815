#!/usr/bin/env bash
# The main job as a newcomer sees it: builds logship, starts a local upload
# server (the tests' recording HTTP server on 127.0.0.1), makes a sample
# configuration directory and archive, runs a dry run and then the real
# upload, and shows the summary and what the server received.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQ_TESTS=OFF >/dev/null
cmake --build build/release --target logship >/dev/null
logship="$top/build/release/cpp/src/log-upload/tool/logship"
fixtures="$top/cpp/src/common/http/tests/fixtures"

work=$(mktemp -d /tmp/logship-demo.XXXXXX)
server_pid=
failed=0
# Keeps the demo's own status: the server ends by the signal sent here, and
# its status (143) is not the demo's.
cleanup() {
  local status=$?
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
# The demo goes direct to the local server.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy NO_PROXY no_proxy

echo '[{"status": 201}]' > "$work/replies.json"
python3 "$fixtures/http_server.py" --record "$work/requests.jsonl" --script "$work/replies.json" \
  > "$work/server.out" &
server_pid=$!
for _ in $(seq 50); do grep -q READY "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^PORT/ {print $2}' "$work/server.out")

config="$work/config"
mkdir -p "$config" "$work/logs"
cat > "$config/qsr.config" <<CONF
Data Endpoint: 127.0.0.1:$port
Site Key: demo-site
CONF
cat > "$config/seq.config" <<CONF
Log Upload Host: 127.0.0.1
Log Upload Port: $port
Log Upload TLS: false
Log Upload Use System Proxy: false
CONF
echo "9b2f4c1e-7d3a-4e8b-a6c5-1f0e2d3c4b5a" > "$config/.id"
printf 'demo-bearer-token' > "$work/token"
for name in system.log network.log; do
  for i in $(seq 200); do echo "$(date -u +%FT%TZ) $name line $i"; done > "$work/logs/$name"
done
tar -C "$work" -czf "$work/diag-demo.tgz" logs

run() {
  echo
  echo "\$ logship $*"
  "$logship" "$@" || { echo "(exit status $?)"; failed=1; }
}
run --dry-run -c "$config" -d DIAG-0001 --log-upload-bearer-token-file "$work/token" "$work/diag-demo.tgz"
run -v -c "$config" -d DIAG-0001 --log-upload-bearer-token-file "$work/token" "$work/diag-demo.tgz"

echo
echo "What the upload server received:"
python3 - "$work/requests.jsonl" "$work/diag-demo.tgz" <<'PY'
import hashlib, json, sys
archive = open(sys.argv[2], "rb").read()
for line in open(sys.argv[1]):
    r = json.loads(line)
    print("  %s %s" % (r["method"], r["path"]))
    for name, value in r["headers"]:
        if name.lower() == "authorization":
            value = value.split(" ")[0] + " (token hidden)"
        print("    %s: %s" % (name, value))
    for part in r["parts"] or []:
        print("  part %r, file name %r, %d bytes, sha256 %s" % (part["name"], part["filename"],
                                                               part["length"], part["sha256"]))
        same = part["sha256"] == hashlib.sha256(archive).hexdigest()
        print("  the bytes received %s the archive" % ("are" if same else "are NOT"))
        if not same:
            sys.exit(1)
PY
exit "$failed"
