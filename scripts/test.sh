#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and
# conformance tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the concurrency tests under ThreadSanitizer, and each benchmark once,
# briefly, to show that it still builds and runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"

bash scripts/setup.sh

echo "== unit and conformance tests (ASan, UBSan)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DAMBREL_SANITIZE=ON -DAMBREL_WERROR=ON >/dev/null
cmake --build build/test -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/test --output-on-failure -j "$JOBS"

echo "== concurrency tests (TSan)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DAMBREL_TSAN=ON -DAMBREL_WERROR=ON >/dev/null
cmake --build build/tsan -j "$JOBS" --target tsan_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$JOBS" -L tsan \
  --no-tests=ignore

echo "== benchmarks (one brief run each)"
bash scripts/bench.sh --brief
