#!/usr/bin/env bash
# Traces of the program's loop, and the trade-off between step length and the keys' wait:
#
#   bench/run trace [--scales S,...] [--rows ROW,...]
#
# Builds the program with the record of its loop's turns (CMake option VARNEL_TURN_TRACE, in
# build/trace: never the shipped program), then, for each scale S (default 1), runs the matrix's
# rows (default typing-1m; bench/gui/run.sh names them) once with the steps taken while the window
# is in use S times as long as the program plans them (VARNEL_STEP_SCALE). It prints the drivers'
# lines for each scale, then where the UI thread's time went in each run (bench/gui/trace.awk).
# The records stay in build/trace/traces/scale-S.txt.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
build=build/trace

scales=1
rows=typing-1m
while [ $# -gt 0 ]; do
  case "$1" in
    --scales) [ $# -ge 2 ] || exit 2; scales=$2; shift 2 ;;
    --rows) [ $# -ge 2 ] || exit 2; rows=$2; shift 2 ;;
    *) echo "usage: bench/run trace [--scales S,...] [--rows ROW,...]" >&2; exit 2 ;;
  esac
done

mkdir -p "$build/traces"
IFS=, read -ra each <<<"$scales"
for scale in "${each[@]}"; do
  record="$build/traces/scale-$scale.txt"
  rm -f "$record"
  echo "== steps while in use x$scale, $(date -u '+%H:%M:%S'), load $(cut -d' ' -f1-3 /proc/loadavg)"
  # The program writes its record where Wine's drive Z: puts the Unix path.
  VARNEL_STEP_SCALE=$scale VARNEL_TRACE_FILE="Z:$(realpath "$record" | tr / '\\')" \
    VARNEL_BUILD_DIR=$build VARNEL_TURN_TRACE=ON \
    bash bench/gui/run.sh --rows "$rows" --repetitions 1 |
    grep -E '^(quiet|typed) ' || true
  if [ ! -s "$record" ]; then
    echo "bench/run trace: the program wrote no record to $record" >&2
    exit 1
  fi
  awk -f bench/gui/trace.awk "$record"
done
