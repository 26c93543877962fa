#!/usr/bin/env bash
# Builds the benchmarks in the Release build (build/release, which the
# program shares) and runs them, printing their figures.
# With --brief each runs once, very briefly (as CI does, only to show that
# it builds and runs). Other arguments go to every benchmark.
# At the end every row's figure is printed again next to its goal
# (scripts/bench_goals.py, from the JSON each benchmark writes).
# A full run without a display starts itself again under a virtual X server
# (xvfb-run, software GL), so that the window, start-up and memory figures are
# measured too; a brief run leaves those benchmarks to skip.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"

brief=0
args=()
for a in "$@"; do
  if [ "$a" = "--brief" ]; then brief=1; else args+=("$a"); fi
done
if [ $brief -eq 1 ]; then args+=(--benchmark_min_time=0.001); fi

if [ $brief -eq 0 ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

configure_release
cmake --build "$RELEASE_BUILD" -j "$JOBS"
figures="$(mktemp -d)"
trap 'rm -rf "$figures"' EXIT
for exe in "$RELEASE_BUILD"/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "-- $(basename "$exe")"
  "$exe" ${args[@]+"${args[@]}"} --benchmark_out="$figures/$(basename "$exe").json" --benchmark_out_format=json
done
echo "-- figures beside their goals"
python3 scripts/bench_goals.py "$figures"/*.json
