#!/usr/bin/env bash
# Installs what the build needs, builds and installs the programs into run/install,
# starts the local service host with its demo data, points the console at it and
# starts the console. Log in with site account "demo", agent "admin", password
# "admin123". Set QORX_DEMO_PORT to use another port than 8080.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORX_BUILD_TESTS=OFF
cmake --build build-release -j"$(nproc)"
cmake --install build-release --prefix run/install >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
The console is a desktop program and no display was found (DISPLAY is not set).
Run this command from a desktop session, or under a virtual display:
    xvfb-run -a bash scripts/demo.sh
The programs are built and installed in $root/run/install.
MSG
  exit 2
fi

port=${QORX_DEMO_PORT:-8080}
mkdir -p run
# The file server: anonymous FTP uploads into run/files/user/files on port 2121,
# downloaded from qorx-host at /user/files/.
files=run/files
mkdir -p "$files/user/files"
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p 2121 -w -d "$files" >run/ftp.log 2>&1 &
ftp_pid=$!
log=run/host.log
run/install/qorx-host --port "$port" --db run/host.db --demo --files "$files/user/files" >"$log" 2>&1 &
host_pid=$!
trap 'kill $host_pid $ftp_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/2121) 2>/dev/null && break
  kill -0 $ftp_pid 2>/dev/null || { cat run/ftp.log >&2; echo "the FTP server did not start" >&2; exit 1; }
  sleep 0.1
done
for _ in $(seq 100); do
  grep -q "listening on" "$log" 2>/dev/null && break
  kill -0 $host_pid 2>/dev/null || { cat "$log" >&2; echo "qorx-host did not start" >&2; exit 1; }
  sleep 0.1
done
base=$(grep -o 'http://[^ ]*' "$log" | head -n1)
for _ in $(seq 20); do grep -q "visitor page" "$log" && break; sleep 0.1; done
visitor=$(grep 'visitor page' "$log" | grep -o 'http://[^ ]*' | head -n1)
echo "Local service host: $base"
echo "Visitor chat page:  ${visitor:-$base/visitor?company=C1001} (open it in a browser to ask the agent for a chat)"
echo "File server:        ftp://127.0.0.1:2121 (anonymous), files in $root/$files/user/files"

cat > run/install/deploy.ini <<INI
[service]
base=$base
connect_timeout_ms=5000
timeout_ms=15000
[maker]
site=$base
[fileserver]
host=127.0.0.1
ftp_port=2121
http_base=$base
INI

echo "Starting the console: log in with 网站账号 demo, 客服账号 admin, 密码 admin123."
cd run/install
./qorx
