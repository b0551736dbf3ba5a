#!/usr/bin/env bash
# Checks what each shipped executable promises about itself, from its headers and import table as
# the mingw-w64 objdump of its architecture reads them:
# - it imports only functions that Windows 7 SP1 has: every DLL!function must be in
#   scripts/imports-windows7.txt (where that list comes from is written there);
# - its headers: a Windows GUI program (no console window) whose subsystem version is exactly 6.1,
#   Windows 7's: Windows 7 and later load it, and an older Windows refuses it at once with its own
#   message instead of failing on an import it lacks (the linkers' defaults, 4.0 and 5.2, would let
#   Windows XP try), with ASLR (DYNAMIC_BASE, with the relocations that it needs) and DEP (NX_COMPAT),
#   high-entropy ASLR for x64, large-address-aware for x86 (4 GiB of address space on 64-bit
#   Windows, which the user guide promises), and without symbols or debug sections.
# Without arguments it also checks that each of the two builds is of its architecture.
#
# Usage: scripts/check-imports.sh [EXE...]
#   Without arguments: the two shipped builds, build/release/varnel.exe (x64) and
#   build/release32/varnel.exe (x86).
# Exit status: 0 when every executable passes, 1 when one does not or cannot be read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
allowed_file="$root/scripts/imports-windows7.txt"
# The architecture each default build must have, as objdump names its file format.
declare -A expected_format=()
if [ $# -eq 0 ]; then
  set -- "$root/build/release/varnel.exe" "$root/build/release32/varnel.exe"
  expected_format["$1"]=pei-x86-64
  expected_format["$2"]=pei-i386
fi

# The allowed entries: comments and blank lines dropped.
allowed=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$allowed_file" | sort -u)

# A header field of objdump -p's output: the word after its name.
field() { awk -v name="$1" '$1 == name { print $2; exit }' <<<"$2"; }

# Checks the headers of `exe` (objdump -p output `table`, section list `sections`) and names every
# property it lacks. Status 1 when one is lacking.
check_headers() {
  local exe=$1 format=$2 table=$3 sections=$4
  local lacking=()
  local want=${expected_format[$exe]:-}
  [ -z "$want" ] || [ "$format" = "$want" ] || lacking+=("file format $format, not $want")

  local characteristics dll subsystem major minor relocations
  characteristics=$(field Characteristics "$table")    # 0x... as printed
  dll=0x$(field DllCharacteristics "$table")            # hexadecimal digits
  subsystem=0x$(field Subsystem "$table")
  major=$(field MajorSubsystemVersion "$table")
  minor=$(field MinorSubsystemVersion "$table")
  relocations=0x$(awk '$1 == "Entry" && $2 == "5" { print $4; exit }' <<<"$table")
  if [ -z "$characteristics" ] || [ "$dll" = 0x ] || [ "$subsystem" = 0x ] || [ -z "$major" ] ||
    [ -z "$minor" ] || [ "$relocations" = 0x ]; then
    echo "check-imports: $exe: the headers in $format's objdump output are incomplete" >&2
    return 1
  fi

  ((subsystem == 2)) || lacking+=("the Windows GUI subsystem (it has subsystem $((subsystem)))")
  ((major == 6 && minor == 1)) ||
    lacking+=("subsystem version 6.1, Windows 7's (it declares $major.$minor)")
  ((dll & 0x40)) || lacking+=("ASLR (DYNAMIC_BASE)")
  ((relocations > 0)) || lacking+=("base relocations, without which ASLR cannot move it")
  ((dll & 0x100)) || lacking+=("DEP (NX_COMPAT)")
  if [ "$format" = pei-x86-64 ]; then
    ((dll & 0x20)) || lacking+=("high-entropy ASLR (HIGH_ENTROPY_VA)")
  else
    ((characteristics & 0x20)) || lacking+=("large-address-aware")
  fi
  ((characteristics & 0x200)) || lacking+=("debugging information removed")
  ! grep -q '[[:space:]]\.debug_' <<<"$sections" || lacking+=("no debug sections")

  if [ ${#lacking[@]} -gt 0 ]; then
    echo "check-imports: $exe lacks:" >&2
    printf '  %s\n' "${lacking[@]}" >&2
    return 1
  fi
  echo "check-imports: $exe: $format, GUI, subsystem $major.$minor, ASLR, DEP$(
    [ "$format" = pei-x86-64 ] && echo ", high-entropy ASLR" || echo ", large-address-aware"
  ), stripped"
}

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
    format=pei-i386
  else
    objdump=x86_64-w64-mingw32-objdump
    format=pei-x86-64
  fi
  # Each "DLL Name:" line starts a DLL's table; its entries are "<thunk> <hint> <name>" lines, or
  # "<thunk> <ordinal>" with no name for an import by ordinal, which is never allowed.
  if ! table=$("$objdump" -p "$exe"); then
    echo "check-imports: $exe: $objdump cannot read it" >&2
    status=1
    continue
  fi
  if ! check_headers "$exe" "$format" "$table" "$("$objdump" -h "$exe")"; then
    status=1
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
