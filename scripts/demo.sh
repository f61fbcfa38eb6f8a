#!/usr/bin/env bash
# Installs what the build needs, builds and installs the programs into run/install,
# starts the local service host with its demo data, points the console at it and
# starts the console. Log in with site account "demo", agent "admin", password
# "admin123". Set QORX_DEMO_PORT to use another port than 8080.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/common.sh
build_and_install
require_display scripts/demo.sh

port=${QORX_DEMO_PORT:-8080}
mkdir -p run
# The file server: anonymous FTP uploads into run/files/user/files on port 2121,
# downloaded from qorx-host at /user/files/.
files=run/files
mkdir -p "$files/user/files"
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p 2121 -w -d "$files" >run/ftp.log 2>&1 &
ftp_pid=$!
trap 'kill ${host_pid:-} $ftp_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/2121) 2>/dev/null && break
  kill -0 $ftp_pid 2>/dev/null || { cat run/ftp.log >&2; echo "the FTP server did not start" >&2; exit 1; }
  sleep 0.1
done
start_host "$port" --files "$files/user/files"
for _ in $(seq 20); do grep -q "visitor page" "$host_log" && break; sleep 0.1; done
visitor=$(grep 'visitor page' "$host_log" | grep -o 'http://[^ ]*' | head -n1)
echo "Local service host: $base"
echo "Visitor chat page:  ${visitor:-$base/visitor?company=C1001} (open it in a browser to ask the agent for a chat)"
echo "File server:        ftp://127.0.0.1:2121 (anonymous), files in $root/$files/user/files"

write_deploy_ini "$base"

echo "Starting the console: log in with 网站账号 demo, 客服账号 admin, 密码 admin123."
cd run/install
./qorx
