# Shared by the demo scripts (sourced from the project root): the release build and
# installation, the display check, the local service host and the console's
# deployment settings.

# Installs the packages, builds the release and installs it into run/install.
build_and_install() {
  bash scripts/deps.sh
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORX_BUILD_TESTS=OFF
  cmake --build build-release -j"$(nproc)"
  cmake --install build-release --prefix run/install >/dev/null
}

# Ends with advice when there is no display to show the windows on.
# $1: the script to name in the advice.
require_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<MSG
The console is a desktop program and no display was found (DISPLAY is not set).
Run this command from a desktop session, or under a virtual display:
    xvfb-run -a bash $1
The programs are built and installed in $PWD/run/install.
MSG
    exit 2
  fi
}

# Starts qorx-host with its demo data on port $1 (further arguments go to it) and
# waits until it listens. Sets host_pid, host_log and base (its address).
start_host() {
  local port=$1
  shift
  mkdir -p run
  host_log=run/host.log
  # --control: the update demo sets the version page through the control interface.
  run/install/qorx-host --port "$port" --db run/host.db --demo --control "$@" >"$host_log" 2>&1 &
  host_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$host_log" 2>/dev/null && break
    kill -0 "$host_pid" 2>/dev/null || { cat "$host_log" >&2; echo "qorx-host did not start" >&2; exit 1; }
    sleep 0.1
  done
  base=$(grep -o 'http://[^ ]*' "$host_log" | head -n1)
}

# Points the installed console at the host $1 and the file server on port 2121.
write_deploy_ini() {
  cat >run/install/deploy.ini <<INI
[service]
base=$1
connect_timeout_ms=5000
timeout_ms=15000
[maker]
site=$1
[fileserver]
host=127.0.0.1
ftp_port=2121
http_base=$1
INI
}
