#!/usr/bin/env bash
# Starts Ambrel: installs what is missing (scripts/setup.sh), builds the
# program in the Release build (build/release, shared with the benchmarks)
# and runs it with the arguments given.
#
#   scripts/run.sh [--headless] [flags...]
#
# --headless runs the program under a virtual X server (xvfb-run), for
# machines without a screen. AMBREL_JOBS sets the build's job count.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ROOT"

headless=0
if [ "${1:-}" = "--headless" ]; then
  headless=1
  shift
fi

bash scripts/setup.sh
configure_release
# The build's progress stays quiet; its errors are shown.
if ! log=$(cmake --build "$RELEASE_BUILD" -j "${AMBREL_JOBS:-$JOBS}" --target ambrel 2>&1); then
  echo "$log" >&2
  exit 1
fi
exe="$ROOT/$RELEASE_BUILD/src/app/ambrel"

if [ "$headless" = 1 ]; then
  exec xvfb-run -a -s "-screen 0 1024x576x24" "$exe" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display available; scripts/run.sh --headless runs the window under xvfb-run" >&2
fi
exec "$exe" "$@"
