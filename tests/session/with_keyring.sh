#!/usr/bin/env bash
# Runs a command inside a fresh session bus with an unlocked desktop keyring, so
# that the secret service is there for it. Used as: dbus-run-session -- with_keyring.sh CMD...
set -euo pipefail
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT
echo -n qorx-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
QORX_SECRET_SERVICE=1 "$@"
