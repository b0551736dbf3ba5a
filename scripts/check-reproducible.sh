#!/usr/bin/env bash
# Checks that the 64-bit release is reproducible. Run scripts/release.sh first: this builds the
# 64-bit release a second time with it, from a copy of this tree's sources in a temporary folder
# (another path, another build folder), and fails unless varnel.exe and its archive come out byte
# for byte as in this tree. It also fails when a shipped executable holds the path of either tree.
#
# The copy holds the sources as they stand here, committed or not (tracked and new files, none that
# .gitignore names), so that it checks what is being tested. Both builds take the same
# SOURCE_DATE_EPOCH.
#
# Usage: scripts/check-reproducible.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

version=$(sed -n 's/^project(Varnel VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
exe=build/release/varnel.exe
archive=dist/varnel-$version-win64.zip
for file in "$exe" "$archive"; do
  [ -f "$file" ] || { echo "check-reproducible: no $file: run scripts/release.sh first" >&2; exit 1; }
done
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

copy=$(mktemp -d "${TMPDIR:-/tmp}/varnel-second-build.XXXXXX")
trap 'rm -rf "$copy"' EXIT
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$copy"
echo "check-reproducible: building the 64-bit release again in $copy"
(cd "$copy" && bash scripts/release.sh win64 >/dev/null)

status=0
for file in "$exe" "$archive"; do
  if cmp -s "$file" "$copy/$file"; then
    echo "check-reproducible: $file: the same bytes"
  else
    echo "check-reproducible: $file differs from the second build's:" >&2
    cmp "$file" "$copy/$file" >&2 || true
    status=1
  fi
done
for file in "$exe" "$copy/$exe" build/release32/varnel.exe; do
  [ -f "$file" ] || continue
  if strings -a "$file" | grep -F -e "$root" -e "$copy"; then
    echo "check-reproducible: $file holds a build path (above)" >&2
    status=1
  fi
done
exit "$status"
