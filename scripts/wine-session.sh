#!/usr/bin/env bash
# Runs a command where Windows programs can run under Wine: with an X display, the project's Wine
# prefix made and its environment exported (scripts/wine-env.sh). Start the programs themselves
# through scripts/wine-run. When the command ends, Wine is let end before the display goes.
#
# The display is the caller's when VARNEL_USE_DISPLAY=1 and DISPLAY is set; otherwise a private Xvfb
# display (1366 by 768, 24 bits) started for the command and stopped after it.
#
# The prefix is set up once, and again whenever the settings below change (prefix_settings names
# their version; the ready marker holds the version that the prefix has). The settings: the
# Chinese locale's defaults that wineboot makes; every program inside one 1366 by 768 Wine desktop,
# so that windows get the caption and frame that Windows draws and the screen has one fixed size;
# the default GUI font with Chinese Windows' metrics (below); Wine's Marlett font for the caption
# buttons. The marker is written only when every step succeeded: a prefix whose set-up failed is
# set up again by the next session, and this one fails with the set-up's log.
#
# Wine is started once for the whole command, before it, and settled: Wine boots each time its
# wineserver starts (wineboot, the services, the desktop), and a wineserver ends as soon as its last
# program does. Without a program that holds it, the command's first program (and any that starts
# after a gap) starts the boot itself and runs while Wine still starts its own processes; on a new
# machine the first test program, whose first test is a death test that starts a second process
# at once, failed that way. Here a held command prompt keeps one wineserver up for the whole
# session; the command starts once that boot has finished (the prompt runs only after wineboot's
# end) and the boot's passing helpers have ended too.
#
# One session at a time per prefix. All programs of a prefix share one wineserver, and with it one
# desktop, one foreground window, one clipboard and one list of top-level windows: two sessions at
# once (a test run and bench/run gui, say) would take each other's focus, paste into each other's
# boxes and find each other's windows, whatever X display each has. So a second session on the same
# prefix waits (a lock on the prefix, held until its wineserver has ended) and then runs as if it
# were alone; it says that it waits. Both keep working: the second only starts later. A session
# that must run at the same time can take a prefix of its own (WINEPREFIX=...), which has its own
# lock, wineserver and desktop. A session started by the command of a session of the same prefix
# runs its command in that session. A session that was killed outright (SIGKILL) leaves its lock
# free but may leave its Wine running: the next session ends that Wine once it has the lock.
#
# However the session ends, it ends what it started: TERM, INT or HUP is passed on to the command
# (KILL after 30 seconds if it is still running), and Wine and the display are then ended. Waits on
# Wine are bounded, each time saying so on standard error when the bound is reached: its set-up
# (setup_seconds), and its end after the command (end_seconds), after which the programs of the
# prefix that still run are ended (wineserver -k).
#
# Usage: scripts/wine-session.sh COMMAND [ARG...]    Exit status: the command's; 1 when the prefix
# cannot be set up; 128 plus the signal's number when a signal ended the session.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-env.sh"
[ $# -gt 0 ] || { echo "usage: scripts/wine-session.sh COMMAND [ARG...]" >&2; exit 2; }

# The version of the prefix's settings: raise it whenever set_up_prefix changes what it sets, so
# that an existing prefix is set up again.
prefix_settings=2

# The face that stands in for the default GUI font. In code page 936 Wine's DEFAULT_GUI_FONT is
# "MS Shell Dlg" at 12 pixels, which the prefix's font substitutes (made by wineboot for the
# locale) turn into SimSun, as on Chinese Windows. Wine has no SimSun; without a replacement it
# falls back to a face whose space is 3 pixels wide. AR PL UMing CN (package fonts-arphic-uming)
# draws 12-pixel ideographs and a 6-pixel space at that size, as SimSun does, so text laid out with
# spaces stands where Chinese Windows puts it.
gui_face="AR PL UMing CN"

# How long Wine's set-up steps may take (the first wineboot of a new prefix takes about 15 s on a
# quiet machine), and how long Wine may take to end once the command has ended.
setup_seconds=600
end_seconds=60

# A session inside a session of the same prefix: the display, the prefix and Wine are up already.
[ "${VARNEL_WINE_SESSION_PREFIX:-}" != "$WINEPREFIX" ] || exec "$@"

# ---- Ending what the session started, however it ends --------------------------------------------

# What the session has started; each is recorded as it starts, and the trap below, set before
# anything starts, ends whatever is recorded.
lock_pid=
xvfb_pid=
wine_dir=
wine_pid=
holder_pid=
command_pid=
ending_by_signal=0

# Waits at most `seconds` for the child process `pid` to end; false when it still runs.
wait_at_most() {
  local pid=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits at most `seconds` for every program of the prefix and its wineserver to end; when they do
# not, ends them (wineserver -k), says so on standard error and returns false.
end_wine() {
  local seconds=$1 status=0
  timeout "$seconds" wineserver -w 2>/dev/null || status=$?
  [ "$status" -eq 124 ] || return 0  # ended, or no wineserver ran
  echo "wine-session.sh: Wine of $WINEPREFIX did not end within $seconds seconds; ending it" \
    "(wineserver -k)" >&2
  wineserver -k 2>/dev/null || true
  timeout 10 wineserver -w 2>/dev/null || true
  return 1
}

clean_up() {
  if [ -n "$command_pid" ] && kill -0 "$command_pid" 2>/dev/null; then
    kill -TERM "$command_pid" 2>/dev/null || true
    wait_at_most "$command_pid" 30 || kill -KILL "$command_pid" 2>/dev/null || true
  fi
  stop_wine
  stop_display
  # The lock goes last, once this session's Wine has ended.
  [ -z "$lock_pid" ] || kill "$lock_pid" 2>/dev/null || true
}
trap clean_up EXIT

# A signal to the session: passed on to the command, which has 30 seconds to end before it is
# killed; then Wine is ended at once, without waiting for it, and the display.
on_signal() {
  local name=$1 number=$2
  trap '' TERM INT HUP
  ending_by_signal=1
  echo "wine-session.sh: $name received; passing it on to the command and ending the session" >&2
  if [ -n "$command_pid" ]; then
    kill -s "$name" "$command_pid" 2>/dev/null || true
    if ! wait_at_most "$command_pid" 30; then
      echo "wine-session.sh: the command did not end within 30 seconds; killing it" >&2
      kill -KILL "$command_pid" 2>/dev/null || true
    fi
  fi
  exit $((128 + number))
}
trap 'on_signal TERM 15' TERM
trap 'on_signal INT 2' INT
trap 'on_signal HUP 1' HUP

# The number of the process of the session's Xvfb, while it runs.
xvfb_record="$WINEPREFIX/.varnel-session.xvfb"

# ---- The prefix's lock -------------------------------------------------------------------------

# Waits for, then holds, the prefix's lock for the rest of the session. A process of its own holds
# it (flock -o: the program that flock runs, and so the command and Wine, do not inherit it) until
# this script ends, however it ends. Wine of a session that was killed outright may still run in
# the prefix then: it is ended here, before this session starts its own.
take_lock() {
  mkdir -p "$WINEPREFIX"
  local lock="$WINEPREFIX/.varnel-session.lock"
  if ! flock -n "$lock" true; then
    echo "wine-session.sh: another session uses $WINEPREFIX; waiting until it ends" >&2
  fi
  local taken
  taken=$(mktemp -u)
  mkfifo "$taken"
  # $1 is the inner shell's: this session's process, whose end ends the hold.
  flock -o "$lock" sh -c 'echo taken; exec tail -f --pid="$1" /dev/null >/dev/null' sh "$$" \
    >"$taken" </dev/null 2>/dev/null &
  lock_pid=$!
  local answer=
  read -r answer <"$taken" || true
  rm -f "$taken"
  [ "$answer" = taken ] || { echo "wine-session.sh: could not take the lock $lock" >&2; exit 1; }
  if wineserver -k 2>/dev/null; then
    echo "wine-session.sh: a Wine left running in $WINEPREFIX by an earlier session was ended" >&2
    timeout 10 wineserver -w 2>/dev/null || true
  fi
  # Its display too, when the process of the recorded number is still an Xvfb of this prefix.
  local left
  left=$(cat "$xvfb_record" 2>/dev/null || true)
  if [ -n "$left" ] && [ "$(cat "/proc/$left/comm" 2>/dev/null)" = Xvfb ] &&
    { tr '\0' '\n' <"/proc/$left/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
    echo "wine-session.sh: the display left running by an earlier session was ended" >&2
    kill "$left" 2>/dev/null || true
  fi
  rm -f "$xvfb_record"
}
take_lock
export VARNEL_WINE_SESSION_PREFIX=$WINEPREFIX

# A display of this session's own: Xvfb picks a free display number itself (-displayfd), so that
# sessions started at the same moment, of this prefix or of another, never share one.
start_display() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  echo "$xvfb_pid" >"$xvfb_record"
  # Xvfb writes the number once it takes connections.
  for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  local number
  number=$(tr -dc 0-9 <"$number_file")
  rm -f "$number_file"
  [ -n "$number" ] || { echo "wine-session.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
}

stop_display() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait_at_most "$xvfb_pid" 10 || kill -KILL "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  rm -f "$xvfb_record"
}

# Runs a Wine program of the set-up, at most setup_seconds.
set_up_step() {
  local status=0
  timeout "$setup_seconds" "$here/wine-run" "$@" || status=$?
  [ "$status" -ne 124 ] || echo "$* did not end within $setup_seconds seconds"
  return "$status"
}

# The settings, each step checked (the caller reads the log when one fails).
set_up_prefix() {
  # wineboot -i makes a new prefix and brings an existing one up to date.
  set_up_step wineboot -i || { echo "wineboot failed"; return 1; }
  end_wine "$setup_seconds" 2>&1 || return 1
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no registry"; return 1; }

  set_up_step reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f || return 1
  set_up_step reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1366x768 /f ||
    return 1

  if [ -z "$(fc-list ":family=$gui_face" family)" ]; then
    echo "no font \"$gui_face\" on this system (package fonts-arphic-uming)"
    return 1
  fi
  set_up_step reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /d "$gui_face" /f ||
    return 1

  # Wine draws the caption buttons with glyphs of the Marlett font; without it the close button
  # shows the letter "r". Debian's fonts-wine ships Wine's own marlett.ttf in /usr/share/wine/fonts,
  # but Debian's Wine does not load fonts from there (it looks one folder up, in /usr/share/fonts,
  # and fontconfig does not list the folder either). Wine loads every font in the prefix's Fonts
  # folder.
  local marlett=/usr/share/wine/fonts/marlett.ttf
  [ -f "$marlett" ] || { echo "no $marlett (package fonts-wine)"; return 1; }
  cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/" || return 1

  # The registry reaches its files when the wineserver ends.
  end_wine "$setup_seconds" 2>&1
}

make_prefix() {
  local marker="$WINEPREFIX/.varnel-ready"
  [ "$(cat "$marker" 2>/dev/null)" = "$prefix_settings" ] && return 0
  rm -f "$marker"
  local log="$WINEPREFIX/.varnel-setup.log"
  if ! set_up_prefix >"$log" 2>&1; then
    echo "wine-session.sh: setting up the Wine prefix $WINEPREFIX failed; its log ($log):" >&2
    cat "$log" >&2
    return 1
  fi
  echo "$prefix_settings" >"$marker"
}

# The programs of this prefix that Wine's boot starts and that end once it is done: wineboot, the
# menu builder, and the installer steps of a prefix update. Read from /proc: each Wine process
# carries the prefix in its environment.
boot_helpers_running() {
  local process
  for process in /proc/[0-9]*; do
    { tr '\0' '\n' <"$process/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" ||
      continue
    { tr '\0' ' ' <"$process/cmdline"; } 2>/dev/null |
      grep -qiE '(^|[\\/])(wineboot|winemenubuilder|rundll32)(\.exe)?( |$)' && return 0
  done
  return 1
}

# Starts Wine for the session (see the top) and waits until it has settled.
start_wine() {
  wine_dir=$(mktemp -d)
  mkfifo "$wine_dir/hold"
  # The prompt reads its commands from the fifo, whose only writer is a process of its own until
  # the end: Wine passes a program's open files on to every process it starts, so a writing end
  # held by this script would reach the command's programs and, through them, processes of Wine
  # that outlive them (the desktop), and the prompt would never see the fifo end.
  "$here/wine-run" cmd /q /k "echo varnel-wine-up" <"$wine_dir/hold" >"$wine_dir/out" 2>&1 &
  wine_pid=$!
  # The writer ends with this script, however it ends.
  tail -f --pid="$$" /dev/null >"$wine_dir/hold" &
  holder_pid=$!
  local up=0
  for _ in $(seq 1200); do
    grep -q varnel-wine-up "$wine_dir/out" && { up=1; break; }
    kill -0 "$wine_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$up" != 1 ]; then
    echo "wine-session.sh: Wine did not start within 120 seconds; its output:" >&2
    cat "$wine_dir/out" >&2
    return 1
  fi
  for _ in $(seq 1200); do
    boot_helpers_running || return 0
    sleep 0.1
  done
  echo "wine-session.sh: Wine's boot did not end within 120 seconds" >&2
  return 1
}

# Lets the held prompt go and waits until Wine has ended, at most end_seconds; at once when the
# session ends by a signal. Also ends a Wine that the set-up left.
stop_wine() {
  if [ -n "$holder_pid" ]; then
    kill "$holder_pid" 2>/dev/null || true
    wait "$holder_pid" 2>/dev/null || true
    holder_pid=
  fi
  if [ "$ending_by_signal" = 1 ]; then
    wineserver -k 2>/dev/null || true
    timeout 10 wineserver -w 2>/dev/null || true
  else
    end_wine "$end_seconds" || true
  fi
  if [ -n "$wine_pid" ]; then
    wait_at_most "$wine_pid" 10 || kill -KILL "$wine_pid" 2>/dev/null || true
    wine_pid=
  fi
  [ -z "$wine_dir" ] || rm -rf "$wine_dir"
  wine_dir=
}

if [ "${VARNEL_USE_DISPLAY:-0}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
  start_display
fi
make_prefix || exit 1
start_wine || exit 1
# The command runs in the background, so that a signal reaches this script at once (the trap runs
# while it waits) and can be passed on; with the session's standard input, and taking INT and QUIT
# as in the foreground (bash would have a background command ignore them).
(
  trap - INT QUIT
  exec "$@"
) <&0 &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
stop_wine
exit "$status"
