#!/usr/bin/env bash
# Installs what the build needs, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest (offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${QORX_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQORX_SANITIZE=ON -DQORX_WERROR=ON -DQORX_BUILD_TESTS=ON -DQORX_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600
