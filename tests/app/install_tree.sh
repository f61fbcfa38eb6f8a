#!/usr/bin/env bash
# Installs the build given into a fresh folder and checks that the installation
# holds the programs, the library, the database and the folders the programs
# write into.
#   install_tree.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
status=0
for f in qorx Update qorx-host libqorv.so qorv.mdb 1.wav 2.wav; do
  [ -f "$prefix/$f" ] || { echo "missing file: $f"; status=1; }
done
for d in save update backup; do
  [ -d "$prefix/$d" ] || { echo "missing folder: $d"; status=1; }
done
exit $status
