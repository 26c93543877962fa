#!/usr/bin/env bash
# tsan_reports.sh <folder> <command...> runs a command that starts programs
# built with ThreadSanitizer (the outside test's rows), with their reports
# written to files in a fresh folder rather than to their error output,
# which the rows read. It fails when any program wrote a report, and prints
# them; otherwise it ends as the command did.
set -uo pipefail
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir"
supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/tsan.supp"
export TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$supp log_path=$dir/report"
"$@"
status=$?
shopt -s nullglob
reports=("$dir"/report.*)
if [ ${#reports[@]} -gt 0 ]; then
  for r in "${reports[@]}"; do
    echo "== $r"
    cat "$r"
  done
  echo "tsan_reports.sh: ThreadSanitizer reported in ${#reports[@]} program run(s)" >&2
  exit 1
fi
exit "$status"
