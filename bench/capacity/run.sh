#!/usr/bin/env bash
# The capacity drill, run by hand: how many lines each shipped build holds, its peak memory per
# line, and what the user gets at its limit. For each build and each kind of list it runs
# bench/capacity/capacity_drill.cpp (one step: a fresh program, both lists pasted, one click, the
# output checked byte for byte) with n lines in each list, n growing by the factor from the start,
# until a step does not complete; then, unless --bisect 0, once more halfway (geometrically)
# between the last size that completed and the first that did not. Each step runs in a Wine session
# of its own, with a time limit that grows with n; a step that passes it is a hang, and a finding.
#
# Usage: bench/run capacity [x86|x64|both] [digits|names|both] [--start N] [--factor F]
#                           [--x64-max-mib M] [--bisect 0|1]
#   x86 is build/release32/varnel.exe, run under Wine's 32-bit support to its real limit (it is
#   large-address-aware: up to 4 GiB of address space). x64 is build/release/varnel.exe, run until
#   the next step's expected peak (the last peak times the factor) would pass M MiB (8192 unless
#   given): a machine shared with others gives no more; the table says so.
#   Defaults: both builds, both kinds, start 1000000, factor 2, bisect 1.
#
# Prints each step's line as it comes (see capacity_drill.cpp), prefixed with its build, then a
# table: build, kind, largest n that completed, its peak working set, bytes per line, and what
# happened at the limit. Waits while /work/QUIET exists (another developer measures), checked
# before each step. Exit status 1 when a step ends in a crash, a hang, a silent cut or a wrong
# output: those are faults of the program.
#
# Environment: WINEPREFIX (default build/wineprefix), Wine's others: scripts/wine-env.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

usage() {
  echo "usage: bench/run capacity [x86|x64|both] [digits|names|both] [--start N] [--factor F]" \
    "[--x64-max-mib M] [--bisect 0|1]" >&2
  exit 2
}

builds=(x86 x64)
kinds=(digits names)
start=1000000
factor=2
x64_max_mib=8192
bisect=1
while [ $# -gt 0 ]; do
  case "$1" in
    x86 | x64) builds=("$1"); shift ;;
    digits | names) kinds=("$1"); shift ;;
    both) shift ;;
    --start) [[ "${2:-}" =~ ^[0-9]+$ ]] || usage; start=$2; shift 2 ;;
    --factor) [[ "${2:-}" =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage; factor=$2; shift 2 ;;
    --x64-max-mib) [[ "${2:-}" =~ ^[0-9]+$ ]] || usage; x64_max_mib=$2; shift 2 ;;
    --bisect) [[ "${2:-}" =~ ^[01]$ ]] || usage; bisect=$2; shift 2 ;;
    *) usage ;;
  esac
done

wait_for_quiet() {
  while [ -e /work/QUIET ]; do
    echo "capacity: /work/QUIET exists; waiting" >&2
    sleep 30
  done
}

wait_for_quiet
cmake --preset release >/dev/null
cmake --build build/release -j2 --target varnel varnel_capacity_drill >/dev/null
cmake --preset release32 >/dev/null
cmake --build build/release32 -j2 --target varnel >/dev/null
driver=build/release/varnel_capacity_drill.exe

# One step: prints the driver's line with the build in front; "outcome=timeout" when even the
# driver did not end in time (its own limit passed by far).
step() {
  local build=$1 kind=$2 n=$3
  local preset=release
  [ "$build" = x86 ] && preset=release32
  local exe="Z:${root//\//\\}\\build\\$preset\\varnel.exe"
  local seconds=$((300 + 120 * n / 1000000))
  wait_for_quiet
  local line
  line=$(timeout -k 60 $((seconds + 600)) scripts/wine-session.sh scripts/wine-run "$driver" \
    "$exe" "$kind" "$n" "$seconds" 2>/dev/null | grep '^capacity ' || true)
  [ -n "$line" ] || line="capacity kind=$kind lines=$n outcome=timeout detail=\"no answer from the drill within $((seconds + 600)) s\""
  echo "$build $line"
}

field() { sed -n "s/.* $1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
grow() { awk -v n="$1" -v f="$2" 'BEGIN { printf "%d\n", n * f }'; }

status=0
summary=()
started=$(date +%s)
echo "capacity drill $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD), nproc $(nproc), $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), loadavg $(cat /proc/loadavg)"
for build in "${builds[@]}"; do
  for kind in "${kinds[@]}"; do
    n=$start
    best=0 best_line="" limit="" limit_n=0
    while :; do
      line=$(step "$build" "$kind" "$n")
      echo "$line"
      outcome=$(field outcome "$line")
      if [ "$outcome" = complete ]; then
        best=$n best_line=$line
        peak=$(field peak_working_set_mib "$line")
        if [ "$build" = x64 ] && awk -v p="$peak" -v f="$factor" -v m="$x64_max_mib" \
          'BEGIN { exit !(p * f > m) }'; then
          limit="stopped: the next step would pass $x64_max_mib MiB, this machine's share"
          break
        fi
        n=$(grow "$n" "$factor")
        continue
      fi
      case "$outcome" in
        fault | refused) ;;
        *) status=1 ;;
      esac
      limit="$outcome at $n lines: $(sed -n 's/.* detail="\(.*\)"$/\1/p' <<<"$line")"
      limit_n=$n
      break
    done
    # Once more between the last size that completed and the first that did not.
    if [ "$bisect" = 1 ] && [ "$best" -gt 0 ] && [ "$limit_n" -gt 0 ] && [ "$status" = 0 ]; then
      middle=$(awk -v a="$best" -v b="$limit_n" 'BEGIN { printf "%d\n", sqrt(a * b) }')
      line=$(step "$build" "$kind" "$middle")
      echo "$line"
      outcome=$(field outcome "$line")
      if [ "$outcome" = complete ]; then
        best=$middle best_line=$line
      else
        case "$outcome" in fault | refused) ;; *) status=1 ;; esac
        limit="$outcome at $middle lines: $(sed -n 's/.* detail="\(.*\)"$/\1/p' <<<"$line")"
      fi
    fi
    summary+=("$(printf '%s | %s | %s | %s | %s | %s' "$build" "$kind" "$best" \
      "$(field peak_working_set_mib "$best_line")" "$(field bytes_per_line "$best_line")" "$limit")")
  done
done

echo
echo "build | kind | largest n completed | its peak working set (MiB) | bytes per line | at the limit"
printf '%s\n' "${summary[@]}"
echo "took $((($(date +%s) - started + 30) / 60)) min; loadavg at the end $(cat /proc/loadavg)"
exit "$status"
