#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build/fuzz and runs
# them under AddressSanitizer and UndefinedBehaviorSanitizer. Built without
# arguments, it compiles the whole tree too (the program and every library,
# not the tests), so that what only clang refuses shows; the other modes
# build only what the fuzz targets link.
#
#   scripts/fuzz.sh                  build every target and the whole tree
#   scripts/fuzz.sh TARGET SECONDS   fuzz one target (fuzz_TARGET) for longer;
#                                    new inputs gather in build/fuzz/work/TARGET,
#                                    findings in build/fuzz/findings/TARGET
#   scripts/fuzz.sh --ci [SECONDS]   build every target, then run each over its
#                                    committed regression corpus (fuzz/corpus)
#                                    and the seeds our fixture writers make, and
#                                    fuzz it SECONDS more (default 4); any
#                                    finding fails the run
#   scripts/fuzz.sh --replay BUILD   build the targets as plain replay programs
#                                    in the (non-fuzz) build BUILD (its target
#                                    fuzz_replay, e.g. the g++ Release build)
#                                    and run each once over its regression
#                                    corpus and seeds; a crash fails the run
#
# To keep a finding as a regression input, copy it into fuzz/corpus/TARGET.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"

BUILD=build/fuzz
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# The targets never touch the user's own folders. The compiler cache stays
# the user's: under the fuzz home it would start empty on every run.
if command -v ccache >/dev/null && [ -z "${CCACHE_DIR:-}" ]; then
  CCACHE_DIR="$(ccache -k cache_dir)"
  export CCACHE_DIR
  if [ -z "${CCACHE_CONFIGPATH:-}" ] && [ -f "$HOME/.config/ccache/ccache.conf" ]; then
    export CCACHE_CONFIGPATH="$HOME/.config/ccache/ccache.conf"
  fi
fi
export HOME="$ROOT/$BUILD/home"

# build [TARGETS...]: the fuzz targets, and the given targets beside them.
build() {
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DAMBREL_TESTS=OFF -DAMBREL_FUZZ=ON >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target fuzz_targets "$@"
  mkdir -p "$HOME"
  python3 fuzz/seeds.py "$BUILD/seeds"
}

# targets [BUILD]: the target names built there (default: the fuzz build).
targets() {
  local exe
  for exe in "${1:-$BUILD}"/fuzz/fuzz_*; do
    [ -x "$exe" ] && basename "$exe" | sed 's/^fuzz_//'
  done
}

# max_len TARGET: the longest input for targets whose formats nest (JSON,
# BSON, YAML, OGDL, macros), so that deep nesting can be reached; the other
# targets keep libFuzzer's own choice.
max_len() {
  case "$1" in
    online_answers|filerecord_json|filerecord_bson|ogdl|freeze|assembler|tracker|qvf|debugger_state|\
    assembler_answer|mcp_json|control_json)
      echo "-max_len=65536" ;;
  esac
}

# run TARGET SECONDS: one libFuzzer run that first executes every input of
# the regression corpus and the seeds, then fuzzes until SECONDS are up.
run() {
  local t=$1 seconds=$2 dirs=() d
  mkdir -p "$BUILD/work/$t" "$BUILD/findings/$t"
  for d in "fuzz/corpus/$t" "$BUILD/seeds/$t"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  # shellcheck disable=SC2046
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 $(max_len "$t") \
    -artifact_prefix="$BUILD/findings/$t/" -print_final_stats=1 \
    "$BUILD/work/$t" ${dirs[@]+"${dirs[@]}"}
}

# replay BUILD: every replay program of BUILD over its regression corpus
# and seeds, one after the other; the names of those that crashed.
replay() {
  local dir=$1 t d dirs failed=()
  for t in $(targets "$dir"); do
    dirs=()
    for d in "fuzz/corpus/$t" "$dir/fuzz-seeds/$t"; do
      [ -d "$d" ] && dirs+=("$d")
    done
    [ ${#dirs[@]} -gt 0 ] || { printf 'fuzz_%s: no inputs\n' "$t"; continue; }
    if timeout 600 "$dir/fuzz/fuzz_$t" "${dirs[@]}" >"$dir/fuzz-logs/$t.log" 2>&1; then
      printf 'fuzz_%s: %s\n' "$t" "$(tail -1 "$dir/fuzz-logs/$t.log")"
    else
      echo "== fuzz_$t failed (status $?); the end of its log ($dir/fuzz-logs/$t.log):"
      tail -20 "$dir/fuzz-logs/$t.log"
      failed+=("$t")
    fi
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: replay crashed in ${failed[*]}" >&2
    return 1
  fi
}

case "${1:-}" in
  "")
    build all
    ;;
  --replay)
    [ $# -eq 2 ] || { echo "usage: fuzz.sh --replay BUILD_DIR" >&2; exit 2; }
    dir=${2%/}
    [ -f "$dir/CMakeCache.txt" ] || { echo "fuzz.sh: $dir is not a configured build" >&2; exit 2; }
    export HOME="$ROOT/$dir/fuzz-home"
    [ "${dir#/}" != "$dir" ] && export HOME="$dir/fuzz-home"
    mkdir -p "$HOME" "$dir/fuzz-logs"
    cmake --build "$dir" -j "$JOBS" --target fuzz_replay
    python3 fuzz/seeds.py "$dir/fuzz-seeds"
    replay "$dir"
    ;;
  --ci)
    seconds=${2:-4}
    build
    mkdir -p "$BUILD/logs"
    failed=()
    pids=()
    names=()
    # Targets run $JOBS at a time; each writes its own log.
    for t in $(targets); do
      run "$t" "$seconds" >"$BUILD/logs/$t.log" 2>&1 &
      pids+=($!)
      names+=("$t")
      if [ ${#pids[@]} -ge "$JOBS" ]; then
        wait "${pids[0]}" || failed+=("${names[0]}")
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
      fi
    done
    for i in "${!pids[@]}"; do
      wait "${pids[$i]}" || failed+=("${names[$i]}")
    done
    for t in $(targets); do
      printf 'fuzz_%s: %s\n' "$t" "$(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
        "$BUILD/logs/$t.log" | sed 's/.*: /runs /' || echo "no stats")"
    done
    if [ ${#failed[@]} -gt 0 ]; then
      for t in "${failed[@]}"; do
        echo "== fuzz_$t failed; the end of its log ($BUILD/logs/$t.log):"
        tail -40 "$BUILD/logs/$t.log"
      done
      echo "fuzz.sh: findings in ${failed[*]} (inputs in $BUILD/findings)" >&2
      exit 1
    fi
    ;;
  *)
    [ $# -eq 2 ] || { echo "usage: fuzz.sh [--ci [SECONDS] | --replay BUILD_DIR | TARGET SECONDS]" >&2; exit 2; }
    build
    [ -x "$BUILD/fuzz/fuzz_$1" ] || { echo "fuzz.sh: no target $1 (have: $(targets | tr '\n' ' '))" >&2; exit 2; }
    run "$1" "$2"
    ;;
esac
