# Shared by the scripts: the source root, ccache settings that let a fresh
# clone in another folder reuse the cache, the job count, and phase timing.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
JOBS=$(nproc 2>/dev/null || echo 2)

# The one Release build (build/release) serves the program, its faulty twin
# for the outside test (AMBREL_FAULT_HOOK), the benchmarks and the
# processors' conformance suites run whole; every script configures it
# alike, so none reconfigures it for another. Its default target leaves the
# unit tests out: a test executable is built there only when named.
RELEASE_BUILD=build/release
configure_release() {
  cmake -S "$ROOT" -B "$ROOT/$RELEASE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DAMBREL_TESTS=ON -DAMBREL_TESTS_IN_ALL=OFF -DAMBREL_BENCH=ON >/dev/null
}

# slowest_units BUILD... prints the ten slowest compilations and links of
# the builds' last runs, from Ninja's log (a cache hit takes no time).
slowest_units() {
  local dir
  # awk takes the first ten itself and reads to the end, so sort never
  # writes into a closed pipe (with pipefail a SIGPIPE there would become
  # the script's exit status).
  for dir in "$@"; do
    [ -f "$ROOT/$dir/.ninja_log" ] || continue
    # Fields: start and end in ms, mtime, output, hash; the last line for
    # an output is its latest build. A custom command's output may be listed
    # by its absolute path too: it is counted once, by its path in the tree.
    awk -v build="$dir" -v abs="$ROOT/$dir/" '!/^#/ { o = $4; if (index(o, abs) == 1) o = substr(o, length(abs) + 1); t[o] = $2 - $1 }
      END { for (o in t) printf "%d %s/%s\n", t[o], build, o }' "$ROOT/$dir/.ninja_log"
  done | sort -rn | awk 'NR <= 10 { printf "   %6.1fs  %s\n", $1 / 1000, $2 }'
}

# Phase timing: `phase NAME` ends the running phase and starts NAME; each
# phase prints how long it took when it ends, and on exit (also after a
# failure) a summary lists every phase and the total, so that a slow step
# shows in the log of every run.
PHASE_NAMES=()
PHASE_SECONDS=()
PHASE_CURRENT=""
PHASE_START=0
PHASE_ORIGIN=$SECONDS
phase_end() {
  [ -n "$PHASE_CURRENT" ] || return 0
  local took=$((SECONDS - PHASE_START))
  PHASE_NAMES+=("$PHASE_CURRENT")
  PHASE_SECONDS+=("$took")
  printf '== %s took %dm%02ds\n' "$PHASE_CURRENT" $((took / 60)) $((took % 60))
  PHASE_CURRENT=""
}
phase() {
  phase_end
  PHASE_CURRENT="$1"
  PHASE_START=$SECONDS
  echo "== $1"
}
phase_summary() {
  local status=${1:-$?}
  phase_end
  [ ${#PHASE_NAMES[@]} -gt 0 ] || return $status
  echo "== time per phase"
  local i
  for i in "${!PHASE_NAMES[@]}"; do
    printf '   %6ds  %s\n' "${PHASE_SECONDS[$i]}" "${PHASE_NAMES[$i]}"
  done
  printf '   %6ds  total%s\n' $((SECONDS - PHASE_ORIGIN)) "$([ $status -eq 0 ] || echo ", failed")"
  return $status
}
