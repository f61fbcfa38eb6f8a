#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need (skipping those present).
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config clang-format
  # LLVM's linker: links the sanitized test programs several times faster
  lld
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n qt6-l10n-tools
  qtkeychain-qt6-dev libcurl4-openssl-dev libsqlite3-dev sqlite3 libsodium-dev libmicrohttpd-dev qt6-multimedia-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxlsxwriter-dev python3-openpyxl
  fonts-wqy-microhei xvfb xauth curl
  dbus dbus-user-session gnome-keyring
  chromium python3-pyftpdlib
  nginx libqt6sql6-odbc unixodbc libsqliteodbc
  # The updater: minisign signs releases (the demo, the tests, the maker); openssl
  # makes the tests' certificate authority; iproute2 for the name-lookup test
  minisign openssl iproute2
  # qorx-host on PostgreSQL: Qt's driver, libpq for the event listener, and the
  # server the tests start
  libqt6sql6-psql libpq-dev postgresql
  # DOMPurify, which qorx-host serves to the visitor page to clean agents' markup
  node-dompurify
)
# The browser test runs on node with npm; Debian's npm brings its nodejs. A node
# installed otherwise (with its own npm) is used as it is.
command -v npm >/dev/null 2>&1 || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}. Run this script as root to install them." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
