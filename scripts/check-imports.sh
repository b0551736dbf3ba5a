#!/usr/bin/env bash
# Checks that each executable imports only functions that Windows 7 SP1 has: reads its import table
# with the mingw-w64 objdump of its architecture and fails on every DLL!function that is not in
# scripts/imports-windows7.txt (where that list comes from is written there).
#
# Usage: scripts/check-imports.sh [EXE...]
#   Without arguments: the two shipped builds, build/release/varnel.exe and
#   build/release32/varnel.exe.
# Exit status: 0 when every import is allowed, 1 when one is not or a table cannot be read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
allowed_file="$root/scripts/imports-windows7.txt"
[ $# -gt 0 ] || set -- "$root/build/release/varnel.exe" "$root/build/release32/varnel.exe"

# The allowed entries: comments and blank lines dropped.
allowed=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$allowed_file" | sort -u)

status=0
for exe in "$@"; do
  if [ ! -f "$exe" ]; then
    echo "check-imports: $exe: no such file" >&2
    status=1
    continue
  fi
  # pei-i386 is read by the x86 objdump; everything else by the x64 one.
  if i686-w64-mingw32-objdump -f "$exe" 2>/dev/null | grep -q 'file format pei-i386'; then
    objdump=i686-w64-mingw32-objdump
  else
    objdump=x86_64-w64-mingw32-objdump
  fi
  # Each "DLL Name:" line starts a DLL's table; its entries are "<thunk> <hint> <name>" lines, or
  # "<thunk> <ordinal>" with no name for an import by ordinal, which is never allowed.
  if ! table=$("$objdump" -p "$exe"); then
    echo "check-imports: $exe: $objdump cannot read it" >&2
    status=1
    continue
  fi
  imports=$(awk '
    /^[[:space:]]*DLL Name:/ { dll = tolower($3); next }
    /^[[:space:]]*$/ { dll = ""; next }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {
      if (NF >= 3 && $3 != "<none>") print dll "!" $3; else print dll "!<ordinal " $2 ">"
    }' <<<"$table" | sort -u)
  if [ -z "$imports" ]; then
    echo "check-imports: $exe: no import found in $objdump's output" >&2
    status=1
    continue
  fi
  refused=$(comm -23 <(echo "$imports") <(echo "$allowed"))
  count=$(wc -l <<<"$imports")
  if [ -n "$refused" ]; then
    echo "check-imports: $exe imports what scripts/imports-windows7.txt does not allow:" >&2
    sed 's/^/  /' <<<"$refused" >&2
    status=1
  else
    echo "check-imports: $exe: $count imports, all allowed"
  fi
done
exit "$status"
