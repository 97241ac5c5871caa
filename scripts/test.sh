#!/usr/bin/env bash
# Sets up, builds (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test,
# then builds the CAN library's threaded tests once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=address >/dev/null
cmake --build build-test -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=thread -DVELKOR_CANLIB_ONLY=ON >/dev/null
cmake --build build-tsan -j "$jobs"

export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300 || status=1
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 300 || status=1
exit $status
