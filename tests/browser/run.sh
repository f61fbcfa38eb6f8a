#!/usr/bin/env bash
# Runs the browser test of the visitor page against the qorx-host given:
# installs playwright-core from the lock file when node_modules is missing, then
# drives Debian's chromium (headless) with the machine's node.
set -euo pipefail
host=${1:?usage: run.sh PATH-TO-qorx-host}
case $host in /*) ;; *) host=$PWD/$host ;; esac
cd "$(dirname "$0")"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh installs it)"; echo "0 passed, 1 failed"; exit 1; }
done
if [ ! -d node_modules/playwright-core ]; then
  # Builds testing side by side share this folder: one install at a time.
  exec 9<package.json
  flock 9
  [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund
  exec 9<&-
fi
exec node visitor.test.mjs "$host"
