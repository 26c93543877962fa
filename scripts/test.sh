#!/usr/bin/env bash
# Installs what is missing, checks the layering (scripts/layers.py), builds,
# and runs the tests by one of two plans, printing which and why:
#
# full  the unit and conformance tests under AddressSanitizer and
#       UndefinedBehaviorSanitizer, and again under ThreadSanitizer (with the
#       program's outside rows where its threads meet), the fuzz targets over their regression corpus, the
#       Z80 conformance whole in the Release build, the program's outside
#       test against the Release program, each benchmark once, briefly (to
#       show that it still builds and runs), and the program run headless.
# lean  one Release build of the program and every unit test, where the unit
#       and conformance tests (the Z80's whole) run, every fuzz target's
#       corpus and regression inputs are replayed through plain executables
#       of the same build, then the outside test and the headless run; no
#       sanitizer, ThreadSanitizer or clang fuzz build and no benchmark. Cold,
#       the full plan's builds take hours on two cores; a ThreadSanitizer
#       build of the concurrency tests links most of the tree again, about as
#       long as the Release build itself, which leaves no room for it within
#       30 minutes on two cold cores. The summary names the checks that ran
#       and those left out.
#
# A machine with fewer than six cores (SMALL_MACHINE_JOBS) runs the lean
# plan, warm compiler cache or cold: on two warm cores the full plan took
# 22 minutes, its sanitizer and ThreadSanitizer tests alone 9, about what
# the whole lean run takes. Any other machine runs the full one.
# AMBREL_CI_PLAN=full or AMBREL_CI_PLAN=lean forces a plan.
# Prints how long each phase took and the ten slowest units of the builds.
#
# With AMBREL_REQUIRE_CONFORMANCE=1 (as CI sets it) the published processor
# suites must be present: the run stops at once when they are not, and the
# conformance tests fail instead of skipping.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"

SMALL_MACHINE_JOBS=6

PLAN=""
PLAN_REASON=""
# The checks a plan ran (each added once it passed) and those it leaves out,
# for the summary: a green lean run is not a full one.
CHECKS_RAN=()
CHECKS_LEFT=()
finish() {
  local status=$?
  if [ ${#CHECKS_RAN[@]} -gt 0 ] || [ ${#CHECKS_LEFT[@]} -gt 0 ]; then
    echo "== checks that ran and passed"
    [ ${#CHECKS_RAN[@]} -gt 0 ] && printf '   %s\n' "${CHECKS_RAN[@]}" || echo "   none"
    echo "== checks left out"
    [ ${#CHECKS_LEFT[@]} -gt 0 ] && printf '   %s\n' "${CHECKS_LEFT[@]}" || echo "   none"
  fi
  echo "== the ten slowest units (compilations and links)"
  slowest_units build/test build/tsan build/fuzz "$RELEASE_BUILD"
  echo "== disk taken by the build trees, and left free"
  du -sh build/* 2>/dev/null || true
  df -h . | tail -n 1
  [ -z "$PLAN" ] || echo "== $PLAN plan: $PLAN_REASON"
  phase_summary "$status"
}
trap finish EXIT

# Audio tests open SDL's dummy driver: CI machines have no sound device.
export SDL_AUDIODRIVER=dummy

case "${AMBREL_CI_PLAN:-}" in
  ""|full|lean) ;;
  *)
    echo "test.sh: AMBREL_CI_PLAN is '$AMBREL_CI_PLAN'; it takes full or lean" >&2
    exit 1
    ;;
esac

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

# The layering of docs/ARCHITECTURE.md, checked before anything is built
# (after the setup, which installs the Python it runs on).
phase "layers"
python3 scripts/layers.py

if [ -n "${AMBREL_CI_PLAN:-}" ]; then
  PLAN=$AMBREL_CI_PLAN
  PLAN_REASON="chosen by AMBREL_CI_PLAN"
else
  if [ "$JOBS" -lt "$SMALL_MACHINE_JOBS" ]; then
    PLAN=lean
    PLAN_REASON="$JOBS cores (the full plan from $SMALL_MACHINE_JOBS);"
    PLAN_REASON+=" the sanitizer, ThreadSanitizer, fuzz and benchmark phases run on larger machines"
  else
    PLAN=full
    PLAN_REASON="$JOBS cores"
  fi
fi
echo "=================================================================="
echo "== $PLAN plan: $PLAN_REASON"
echo "=================================================================="

# The user's scenarios against the program as it ships; the window tests
# must run here (the setup installed the virtual X server), so a skip fails.
# Debian's own interpreter runs them: it sees the Python packages the setup
# installed (the debugger's WebSocket client), which another python3 first
# on the PATH may not.
outside_test() {
  phase "the program's outside test (Release, virtual X server)"
  local status=0
  SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 /usr/bin/python3 src/app/testdata/program_test.py \
    "$ROOT/$RELEASE_BUILD/src/app/ambrel" "$ROOT/$RELEASE_BUILD/src/app/ambrel_faulty" || status=$?
  if [ $status -ne 0 ]; then
    echo "test.sh: the outside test failed against the Release program (status $status)" >&2
    exit 1
  fi
}

headless_run() {
  phase "the program from the Release build (headless)"
  bash scripts/run.sh --headless -verbose -version
}

if [ "$PLAN" = lean ]; then
  CHECKS_LEFT=("unit and conformance tests under AddressSanitizer and UndefinedBehaviorSanitizer"
               "concurrency tests under ThreadSanitizer"
               "fuzzing (clang, libFuzzer, sanitizers)"
               "benchmarks")
  # The unit tests are named (unit_tests), not put into the Release build's
  # default target, so that this build stays configured as every script
  # configures it; the benchmarks are left out.
  phase "build (Release: the program and every unit test)"
  configure_release
  cmake --build "$RELEASE_BUILD" -j "$JOBS" --target ambrel ambrel_faulty unit_tests

  # Every CTest test of the Release build: the unit tests, the published
  # suites (the Z80's whole, as a build without sanitizers runs them) and the
  # real-frame tests. app.program, the outside test's rows chosen for the
  # sanitizer build, is left to the outside test below, which runs every row
  # against this same program. Most unit tests wait on machines paced at
  # the real machine's speed, not on the processor (a fifth of their time
  # or less is processor time), so twice as many run at once as there are
  # processors: on two, the phase takes half the time.
  phase "unit and conformance tests (Release)"
  ctest --test-dir "$RELEASE_BUILD" --output-on-failure -j "$((2 * JOBS))" -E '^app[.]program$'
  CHECKS_RAN+=("unit and conformance tests (Release, the Z80's whole)")

  # The inputs that made the parsers of outside data fail before, replayed
  # through the fuzz targets built as plain executables of this same build
  # (no clang build, no sanitizer, no new inputs).
  if grep -q -- '--replay' scripts/fuzz.sh; then
    phase "fuzz corpus and regression inputs replayed (Release)"
    bash scripts/fuzz.sh --replay "$RELEASE_BUILD"
    CHECKS_RAN+=("fuzz targets' corpus and regression inputs, replayed (Release, no sanitizer)")
  else
    CHECKS_LEFT+=("fuzz corpus replay (scripts/fuzz.sh has no --replay)")
  fi

  outside_test
  CHECKS_RAN+=("the program's outside test (every row)")
  headless_run
  CHECKS_RAN+=("the program run headless")
  exit 0
fi

phase "build (ASan, UBSan)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DAMBREL_SANITIZE=ON -DAMBREL_WERROR=ON >/dev/null
cmake --build build/test -j "$JOBS"

phase "unit and conformance tests (ASan, UBSan)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/test --output-on-failure -j "$JOBS"

# Everything is built again with ThreadSanitizer, at the same -O1, and the
# whole CTest suite of that build runs: every unit test, the conformance
# entries, and app.program, whose rows there are those where the program's
# threads meet (slots started and torn down, the debugger, MCP). A report
# fails its test (ThreadSanitizer ends the process with 66; the program's
# reports go to files that cmake/tsan_reports.sh checks); every test runs
# on after a report, so one run shows them all. cmake/tsan.supp holds only
# reports that are not races of ours. Debian's own interpreter runs the rows,
# as in outside_test.
phase "build (TSan)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DAMBREL_TSAN=ON -DAMBREL_WERROR=ON >/dev/null
cmake --build build/tsan -j "$JOBS"

phase "unit and conformance tests, and the program's threaded rows (TSan)"
TSAN_OPTIONS="halt_on_error=0 suppressions=$ROOT/cmake/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$JOBS"

# The libFuzzer targets (a clang build of their own) run over their
# regression corpus and fuzz a few seconds each, so a parser regression fails
# CI.
phase "fuzz targets (clang, corpus and a short run each)"
bash scripts/fuzz.sh --ci

# One Release build serves the program, its faulty twin and the benchmarks.
phase "build (Release: the program and the benchmarks)"
configure_release
cmake --build "$RELEASE_BUILD" -j "$JOBS" --target all ambrel_faulty

# The Z80 exercisers and single-step cases whole (the sanitizer build runs a
# chosen part of them): the processor's own tests, built in the Release build
# from the libraries it already has.
phase "Z80 conformance, whole (Release, the processor's tests only)"
cmake --build "$RELEASE_BUILD" -j "$JOBS" --target core_hardware_cpu_z80_test
ctest --test-dir "$RELEASE_BUILD" --output-on-failure -j "$JOBS" -R '^conformance[.]z80[.]'

outside_test

phase "benchmarks (one brief run each)"
bash scripts/bench.sh --brief

headless_run
