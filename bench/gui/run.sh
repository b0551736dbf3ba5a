#!/usr/bin/env bash
# The GUI benchmark. Builds the shipped program and the drivers (release preset), then runs one of:
#
# The matrix (the default): bench/run gui [--previous PATH/varnel.exe]... [--repetitions N]
#                                         [--rows ROW,...]
#   Each case of bench/gui/gui_matrix.cpp on the built program and, when given, on previous
#   varnel.exe files (one --previous each, named previous, previous2, ... in that order), in turns
#   (built, previous, previous2, built, ...), N repetitions each (3 unless given). The
#   typing rows are measured once more in a prefix without a stand-in for SimSun,
#   build/wineprefix-nosimsun (bench/gui/without_simsun.sh). It prints the drivers' lines as they
#   come, then one table (bench/gui/table.awk): case, target, built median [min-max], each
#   previous program's median [min-max], verdict; and the machine's load: nproc, /proc/loadavg at
#   the start and the end, and its 1-minute figure sampled every 30 s. ROW is a row or a group of rows: all (the
#   default), quiet, first, picture, four, chinese, typing, keys, menu, nosimsun, or one row such
#   as quiet-100k or typing-1m-nosimsun (gui_matrix.cpp lists them). The drivers' output stays in
#   $VARNEL_BUILD_DIR/gui_matrix/.
#
# The figures: bench/run gui figures [repetitions] [n...] [chinese|nochinese]
#   (also when the first argument is a number, as before the matrix). For each n and for one and
#   four runs:
#   gui n=<n> runs=<k> run_seconds=<s> floor_seconds=<s> ratio=<r> key_wait_max_ms=<ms> key_wait_median_ms=<ms>
#   then, for one run typed into throughout, with the quiet time and their ratio:
#   gui n=<n> runs=1 typing=throughout run_seconds=<s> quiet_seconds=<s> slowdown=<r> key_wait_max_ms=<ms> key_wait_median_ms=<ms>
#   and the same keys with no run: gui n=<n> idle_key_wait_ms=<ms> idle_key_wait_max_ms=<ms>
#   and then: gui n=<n> close_seconds=<s> exit_code=<c>
#   and: gui n=<n> picture_last_change_after_output_ms=<ms> (the output box's picture on the
#   screen, from the moment its text is whole)
#   and, printed as it is taken: gui n=<n> pointer_over_label pointer_before_click=<handle>
#     other_pointer_samples_during_run=<k>/<samples> other_pointer_samples_after_output_whole=<k>
#     pointer_back_after_output_whole_ms=<ms> (the pointer resting on the label, every 40 ms)
#   and: gui n=<n> peak_working_set_mib=<m> box_text_mib=<m> peak_ratio=<r>
#   and at the end, for 100,000 lines of 8 ideographs with nothing removed:
#   gui chinese n=100000 runs=1 run_seconds=<s> floor_seconds=<s> ratio=<r>
#   gui chinese n=100000 runs=1 typing=throughout run_seconds=<s> quiet_seconds=<s> slowdown=<r>
#
# Environment: VARNEL_BUILD_DIR (default build/release); VARNEL_TURN_TRACE (ON builds the record of
# the loop's turns, for bench/run trace; OFF unless given); Wine's: scripts/wine-env.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
build=${VARNEL_BUILD_DIR:-build/release}

usage() {
  echo "usage: bench/run gui [--previous PATH/varnel.exe]... [--repetitions N] [--rows ROW,...]" >&2
  echo "       bench/run gui figures [repetitions] [n...] [chinese|nochinese]" >&2
  exit 2
}

figures=0
if [ "${1:-}" = figures ]; then
  figures=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  figures=1
fi

previous=()
repetitions=3
rows=all
if [ "$figures" = 0 ]; then
  while [ $# -gt 0 ]; do
    case "$1" in
      --previous) [ $# -ge 2 ] || usage; previous+=("$2"); shift 2 ;;
      --repetitions) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage; repetitions=$2; shift 2 ;;
      --rows) [ $# -ge 2 ] || usage; rows=$2; shift 2 ;;
      *) usage ;;
    esac
  done
  for k in "${!previous[@]}"; do
    [ -f "${previous[k]}" ] || { echo "bench/run gui: no file ${previous[k]}" >&2; exit 2; }
    previous[k]=$(realpath "${previous[k]}")
  done
fi

# The record of the loop's turns only when bench/run trace asks for it: the release preset pins it off.
cmake --preset release -B "$build" -DVARNEL_TURN_TRACE="${VARNEL_TURN_TRACE:-OFF}" >/dev/null
cmake --build "$build" -j2 --target varnel varnel_gui_bench varnel_gui_matrix >/dev/null

if [ "$figures" = 1 ]; then
  # The driver starts the varnel.exe that lies beside it.
  exec scripts/wine-session.sh scripts/wine-run "$build/varnel_gui_bench.exe" "" "$@"
fi

# Which prefixes the rows need: the typing rows without the stand-in go to a prefix of their own.
in_project=0
in_nosimsun=0
IFS=, read -ra names <<<"$rows"
for name in "${names[@]}"; do
  case "$name" in
    all) in_project=1; in_nosimsun=1 ;;
    nosimsun | *-nosimsun) in_nosimsun=1 ;;
    *) in_project=1 ;;
  esac
done

out="$build/gui_matrix"
mkdir -p "$out"
rm -f "$out"/project.log "$out"/nosimsun.log "$out"/load.log

started=$(date +%s)
echo "gui matrix $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD)$(
  git diff --quiet HEAD -- app 2>/dev/null || echo ' (app modified)'), repetitions $repetitions, rows $rows"
echo "built: $build/varnel.exe (md5 $(md5sum <"$build/varnel.exe" | cut -c1-12))"
for k in "${!previous[@]}"; do
  echo "previous$([ "$k" = 0 ] || echo $((k + 1))): ${previous[k]} (md5 $(md5sum <"${previous[k]}" | cut -c1-12))"
done
load_at_start=$(cat /proc/loadavg)
echo "nproc $(nproc); loadavg at start: $load_at_start"

# The load while the matrix runs: the 1-minute figure every 30 s.
(while sleep 30; do cut -d' ' -f1 /proc/loadavg >>"$out/load.log"; done) &
sampler=$!
trap 'kill "$sampler" 2>/dev/null || true' EXIT

driver=("$build/varnel_gui_matrix.exe" --repetitions "$repetitions" --rows "$rows")
# The previous programs' paths as Wine sees them: the Unix root is drive Z:.
for path in "${previous[@]}"; do driver+=(--previous "Z:${path//\//\\}"); done

status=0
if [ "$in_project" = 1 ]; then
  scripts/wine-session.sh scripts/wine-run "${driver[@]}" 2>&1 | tee "$out/project.log" ||
    status=1
fi
if [ "$in_nosimsun" = 1 ]; then
  WINEPREFIX="$root/build/wineprefix-nosimsun" scripts/wine-session.sh \
    bench/gui/without_simsun.sh scripts/wine-run "${driver[@]}" --nosimsun 2>&1 |
    tee "$out/nosimsun.log" || status=1
fi

echo
echo "gui matrix: built = $build/varnel.exe${previous[*]:+, previous = ${previous[*]}}, median of $repetitions"
cat "$out"/project.log "$out"/nosimsun.log 2>/dev/null | awk -f bench/gui/table.awk
echo
echo "nproc $(nproc); loadavg at start: $load_at_start; at the end: $(cat /proc/loadavg)"
if [ -s "$out/load.log" ]; then
  sort -n "$out/load.log" | awk '{ v[NR] = $1 } END {
    printf "1-minute load during the run (every 30 s, %d samples): min %s, median %s, max %s\n",
      NR, v[1], v[int((NR + 1) / 2)], v[NR] }'
fi
echo "took $((($(date +%s) - started + 30) / 60)) min"
exit "$status"
