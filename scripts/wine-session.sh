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
# lock, wineserver and desktop.
#
# Usage: scripts/wine-session.sh COMMAND [ARG...]    Exit status: the command's; 1 when the prefix
# cannot be set up.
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

# Waits for, then holds, the prefix's lock for the rest of the session: runs this script again
# under flock, which keeps the lock in its own process (-o: the command and Wine do not inherit
# it). A session inside a session of the same prefix already holds it.
if [ "${VARNEL_WINE_SESSION_PREFIX:-}" != "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  lock="$WINEPREFIX/.varnel-session.lock"
  if ! flock -n "$lock" true; then
    echo "wine-session.sh: another session uses $WINEPREFIX; waiting until it ends" >&2
  fi
  export VARNEL_WINE_SESSION_PREFIX=$WINEPREFIX
  exec flock -o "$lock" bash "$here/wine-session.sh" "$@"
fi

# A display of this session's own: Xvfb picks a free display number itself (-displayfd), so that
# sessions started at the same moment, of this prefix or of another, never share one.
start_display() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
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
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}

# The settings, each step checked (the caller reads the log when one fails).
set_up_prefix() {
  # wineboot -i makes a new prefix and brings an existing one up to date.
  "$here/wine-run" wineboot -i || { echo "wineboot failed"; return 1; }
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no registry"; return 1; }

  "$here/wine-run" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f || return 1
  "$here/wine-run" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1366x768 /f ||
    return 1

  if [ -z "$(fc-list ":family=$gui_face" family)" ]; then
    echo "no font \"$gui_face\" on this system (package fonts-arphic-uming)"
    return 1
  fi
  "$here/wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /d "$gui_face" /f ||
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
  wineserver -w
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

# Lets the held prompt go and waits until Wine has ended.
stop_wine() {
  [ -n "${wine_pid:-}" ] || return 0
  kill "$holder_pid" 2>/dev/null || true
  wait "$holder_pid" 2>/dev/null || true
  wait "$wine_pid" 2>/dev/null || true
  wine_pid=
  wineserver -w 2>/dev/null || true
  rm -rf "$wine_dir"
}

if [ "${VARNEL_USE_DISPLAY:-0}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
  start_display
  trap stop_display EXIT
fi
make_prefix || { wineserver -w 2>/dev/null || true; exit 1; }
trap 'stop_wine; stop_display' EXIT
start_wine || exit 1
status=0
"$@" || status=$?
stop_wine
exit "$status"
