#!/usr/bin/env bash
# Shows an update of the demo installation: builds and installs like demo.sh,
# serves an update (the freshly built console as "qorx.new", a notes file and the
# manifest "qorx.htm", signed with a minisign key made for this run and trusted
# in "plov.ini") with nginx on 127.0.0.1:8090, points "plov.ini" at it, and
# starts the local service host announcing version 7. The console then sends the
# operator to the updater: "下一步" downloads, "完成升级" installs and starts
# the new console. Once the download is complete the host goes back to version 6,
# so the restarted console logs in as usual (demo / admin / admin123).
# QORX_DEMO_PORT and QORX_UPDATE_PORT choose other ports than 8080 and 8090.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/common.sh
build_and_install
require_display scripts/update_demo.sh

port=${QORX_DEMO_PORT:-8080}
uport=${QORX_UPDATE_PORT:-8090}
site=$root/run/update-site
rm -rf "$site"
mkdir -p "$site/prod" "$site/nginx"

# The update: a newer console under the name plov.ini's "exe" gives, and a notes file.
cp build-release/bin/qorx "$site/prod/qorx.new"
printf '岚舟在线客服 更新说明\n本次更新替换了客服端程序。\n' >"$site/prod/更新说明.txt"
stamp=$(date -d '+1 minute' '+%Y-%m-%d %H:%M:%S')
{
  for f in qorx.new 更新说明.txt; do
    printf '[%s]\ndatetime=%s\nsha256=%s\n' "$f" "$stamp" "$(sha256sum "$site/prod/$f" | cut -d' ' -f1)"
  done
} >"$site/prod/qorx.htm"

# A signing key made for this run only (outside the repository, no password), and
# the manifest's signature "qorx.htm.minisig" beside it.
command -v minisign >/dev/null || { echo "minisign is missing: run scripts/deps.sh" >&2; exit 1; }
keys=$root/run/update-key
rm -rf "$keys"
mkdir -p "$keys"
chmod 700 "$keys"
minisign -G -W -p "$keys/demo.pub" -s "$keys/demo.key" >/dev/null
# The trusted comment names the product and channel the manifest is for: the
# updater refuses one signed for another.
minisign -S -s "$keys/demo.key" -m "$site/prod/qorx.htm" -t "product=qorx channel=stable demo update $stamp" >/dev/null
public_key=$(sed -n 2p "$keys/demo.pub")

user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$site/nginx/nginx.conf" <<CONF
$user_line
daemon off;
master_process off;
worker_processes 1;
pid $site/nginx/nginx.pid;
error_log $site/nginx/error.log warn;
events { worker_connections 64; }
http {
  types { text/html htm html; }
  default_type application/octet-stream;
  access_log $site/nginx/access.log;
  client_body_temp_path $site/nginx/body;
  server {
    listen 127.0.0.1:$uport;
    root $site;
  }
}
CONF
/usr/sbin/nginx -p "$site/nginx" -e "$site/nginx/error.log" -c "$site/nginx/nginx.conf" &
nginx_pid=$!

trap 'kill ${host_pid:-} $nginx_pid ${watch_pid:-} 2>/dev/null || true' EXIT
start_host "$port" --version 7
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$uport/prod/qorx.htm" && break; sleep 0.1; done

write_deploy_ini "$base"
cat >run/install/plov.ini <<INI
[plov]
SubSys=qorx
channel=stable
exe=qorx.new
[update]
本地更新服务器=http://127.0.0.1:$uport/prod
[trust]
key=$public_key
INI

# Once the new console has been fetched whole, the service announces its version.
(
  until grep -q '"GET /prod/qorx.new HTTP/1.1" 206' "$site/nginx/access.log" 2>/dev/null; do sleep 0.2; done
  curl -s -o /dev/null -X POST -H 'Content-Type: application/json' \
    -d '{"version": "6", "notice": ""}' "$base/control/version"
) &
watch_pid=$!

echo "Update server: http://127.0.0.1:$uport/prod/qorx.htm"
echo "Starting the console: it announces version 7 and starts the updater. In the updater press"
echo "下一步, then 完成升级; the new console starts (log in with demo / admin / admin123)."
cd run/install
./qorx || true
# The updater and the restarted console run on their own; the servers stay up for them.
sleep 1
while pgrep -x Update >/dev/null || pgrep -x qorx >/dev/null; do sleep 1; done
