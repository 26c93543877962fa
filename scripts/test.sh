#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and
# conformance tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the concurrency tests under ThreadSanitizer, the fuzz targets over their
# regression corpus, and each benchmark once, briefly, to show that it still
# builds and runs. Prints how long each phase took.
#
# With AMBREL_REQUIRE_CONFORMANCE=1 (as CI sets it) the published processor
# suites must be present: the run stops at once when they are not, and the
# conformance tests fail instead of skipping.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"
trap phase_summary EXIT

# Audio tests open SDL's dummy driver: CI machines have no sound device.
export SDL_AUDIODRIVER=dummy

if [ "${AMBREL_REQUIRE_CONFORMANCE:-}" = "1" ]; then
  conformance="${AMBREL_CONFORMANCE_DIR:-$ROOT/../shared/conformance}"
  if [ ! -d "$conformance" ]; then
    echo "test.sh: conformance data not found at $conformance;" \
         "set AMBREL_CONFORMANCE_DIR or provide ../shared/conformance" \
         "(AMBREL_REQUIRE_CONFORMANCE=1 requires it)" >&2
    exit 1
  fi
fi

phase "setup"
bash scripts/setup.sh

phase "build (ASan, UBSan)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DAMBREL_SANITIZE=ON -DAMBREL_WERROR=ON >/dev/null
cmake --build build/test -j "$JOBS"

phase "unit and conformance tests (ASan, UBSan)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/test --output-on-failure -j "$JOBS"

# Only the test executables that hold concurrency tests (and what they link)
# are built again with ThreadSanitizer.
phase "build (TSan, concurrency tests only)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DAMBREL_TSAN=ON -DAMBREL_WERROR=ON >/dev/null
cmake --build build/tsan -j "$JOBS" --target tsan_tests

phase "concurrency tests (TSan)"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$JOBS" -L tsan \
  --no-tests=ignore

# The libFuzzer targets (a clang build of their own) run over their
# regression corpus and fuzz a few seconds each, so a parser regression fails
# CI.
phase "fuzz targets (clang, corpus and a short run each)"
bash scripts/fuzz.sh --ci

phase "benchmarks (build, one brief run each)"
bash scripts/bench.sh --brief

phase "the program from a fresh build (Release, headless)"
bash scripts/run.sh --headless -verbose -version
