#!/usr/bin/env bash
# Makes a release: builds the shipped varnel.exe for 64-bit and for 32-bit Windows (presets release
# and release32) and writes, in dist/:
#   varnel-<version>-win64.zip  varnel.exe (x64) and README.txt
#   varnel-<version>-win32.zip  varnel.exe (x86, runs on 32-bit and 64-bit Windows) and README.txt
#   SHA256SUMS                  the SHA-256 of both archives, and of each varnel.exe as it lies
#                               after unpacking an archive into a folder of the archive's name
# README.txt is the README's section for users, in Chinese, as UTF-8 with a byte-order mark and
# CR LF line ends, so that Notepad on an old Windows shows it right. Its name is plain ASCII:
# Windows 7 reads the names inside a zip archive in the system's code page, not in UTF-8.
#
# The same sources give the same bytes in any folder: the executables carry no time stamp and no
# build path (see the top-level CMakeLists.txt), and the archives hold their files in a fixed order
# with one fixed time, SOURCE_DATE_EPOCH (default: the time of the last commit), no extra fields
# and no folder entries. scripts/check-reproducible.sh checks it.
#
# Usage: scripts/release.sh [win64|win32]   (one of the two only; both by default)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

targets=(win64 win32)
if [ $# -gt 0 ]; then
  case $1 in
    win64 | win32) targets=("$1") ;;
    *) echo "usage: scripts/release.sh [win64|win32]" >&2; exit 2 ;;
  esac
fi

bash scripts/install-deps.sh >/dev/null

version=$(sed -n 's/^project(Varnel VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
[ -n "$epoch" ] || { echo "release.sh: set SOURCE_DATE_EPOCH (no git history here)" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The user text: the lines between the README's two guide markers, without the picture (a text file
# cannot show it) and with headings as plain lines.
guide="$stage/README.txt"
{
  printf '\xEF\xBB\xBF'
  sed -n '/^<!-- user-guide:begin -->$/,/^<!-- user-guide:end -->$/p' README.md |
    sed -e '1d' -e '$d' -e '/^!\[/d' -e 's/^#\{1,6\} //' |
    cat -s | sed -e '1{/^$/d}' | sed 's/$/\r/'
} >"$guide"
[ "$(wc -l <"$guide")" -gt 10 ] || { echo "release.sh: no user guide in README.md" >&2; exit 1; }

mkdir -p dist
sums=()
for target in "${targets[@]}"; do
  case $target in
    win64) preset=release ;;
    win32) preset=release32 ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target varnel

  name="varnel-$version-$target"
  files="$stage/$name"
  mkdir -p "$files"
  cp "build/$preset/varnel.exe" "$files/varnel.exe"
  cp "$guide" "$files/README.txt"
  chmod 0644 "$files/varnel.exe" "$files/README.txt"
  touch -d "@$epoch" "$files/varnel.exe" "$files/README.txt"

  archive="$root/dist/$name.zip"
  rm -f "$archive"
  # -X: no extra fields (owner, precise times); -D: no folder entries; the names in sorted order;
  # the time in UTC, as zip writes local time.
  (cd "$files" && TZ=UTC zip -X -D -q -9 "$archive" README.txt varnel.exe)
  sums+=("$name.zip" "$name/varnel.exe")
  mkdir -p "$stage/sums/$name"
  cp "$archive" "$stage/sums/"
  cp "$files/varnel.exe" "$stage/sums/$name/"
done

# CR LF line ends, so that Notepad on Windows 7 shows one file a line; sha256sum -c takes them.
(cd "$stage/sums" && sha256sum "${sums[@]}") | sed 's/$/\r/' >dist/SHA256SUMS
echo "release.sh: dist/SHA256SUMS:"
cat dist/SHA256SUMS
