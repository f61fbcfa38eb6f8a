#!/usr/bin/env bash
# Installs what the build needs, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest (offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${QORX_TEST_BUILD_DIR:-build-test}
# Line tables only (-g1): the sanitizers' reports still name functions, files and
# lines, and the build takes a good deal less time.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DQORX_SANITIZE=ON -DQORX_WERROR=ON -DQORX_BUILD_TESTS=ON -DQORX_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600
