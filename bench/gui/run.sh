#!/usr/bin/env bash
# The GUI benchmark: builds the shipped program and the driver (release preset), makes the Wine
# prefix and runs the driver on a private X display. Its last lines read, for each n and for one
# and four runs:
#   gui n=<n> runs=<k> run_seconds=<s> floor_seconds=<s> ratio=<r> key_wait_max_ms=<ms> key_wait_median_ms=<ms>
# then, for one run typed into throughout, with the quiet time and their ratio:
#   gui n=<n> runs=1 typing=throughout run_seconds=<s> quiet_seconds=<s> slowdown=<r> key_wait_max_ms=<ms> key_wait_median_ms=<ms>
# and the same keys with no run: gui n=<n> idle_key_wait_ms=<ms> idle_key_wait_max_ms=<ms>
# and then: gui n=<n> close_seconds=<s> exit_code=<c>
# and: gui n=<n> picture_last_change_after_output_ms=<ms> (the output box's picture on the screen,
# from the moment its text is whole)
# and, printed as it is taken: gui n=<n> pointer_over_label pointer_before_click=<handle>
#   other_pointer_samples_during_run=<k>/<samples> other_pointer_samples_after_output_whole=<k>
#   pointer_back_after_output_whole_ms=<ms> (the pointer resting on the label, every 40 ms)
# and: gui n=<n> peak_working_set_mib=<m> box_text_mib=<m> peak_ratio=<r>
# and at the end, for 100,000 lines of 8 ideographs with nothing removed:
#   gui chinese n=100000 runs=1 run_seconds=<s> floor_seconds=<s> ratio=<r>
#   gui chinese n=100000 runs=1 typing=throughout run_seconds=<s> quiet_seconds=<s> slowdown=<r>
#
# Usage: bench/run gui [repetitions] [n...] [chinese|nochinese]
# Environment: VARNEL_BUILD_DIR (default build/release); Wine's: scripts/wine-env.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
build=${VARNEL_BUILD_DIR:-build/release}

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j2 --target varnel varnel_gui_bench >/dev/null

# The driver starts the varnel.exe that lies beside it.
exec scripts/wine-session.sh scripts/wine-run "$build/varnel_gui_bench.exe" "" "$@"
