#!/usr/bin/env bash
# Runs a command inside a Wine session whose prefix has no stand-in for SimSun: it deletes the
# replacement that scripts/wine-session.sh puts into every prefix it sets up (HKCU\Software\Wine\
# Fonts\Replacements, SimSun), so that the programs started afterwards draw Chinese through Wine's
# font fallback, as on a system without that font. The deletion is made again in every session,
# since a new set-up of the prefix puts the replacement back. The project's own prefix is refused.
#
# Usage: WINEPREFIX=build/wineprefix-nosimsun scripts/wine-session.sh \
#          bench/gui/without_simsun.sh COMMAND [ARG...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -gt 0 ] || { echo "usage: bench/gui/without_simsun.sh COMMAND [ARG...]" >&2; exit 2; }
if [ -z "${VARNEL_WINE_SESSION_PREFIX:-}" ]; then
  echo "without_simsun.sh: run it inside scripts/wine-session.sh" >&2
  exit 2
fi
if [ "$(realpath -m "$VARNEL_WINE_SESSION_PREFIX")" = "$(realpath -m "$root/build/wineprefix")" ]; then
  echo "without_simsun.sh: not in the project's own prefix; give WINEPREFIX another" >&2
  exit 2
fi
key='HKCU\Software\Wine\Fonts\Replacements'
if "$root/scripts/wine-run" reg query "$key" /v SimSun >/dev/null 2>&1; then
  "$root/scripts/wine-run" reg delete "$key" /v SimSun /f >/dev/null
fi
if "$root/scripts/wine-run" reg query "$key" /v SimSun >/dev/null 2>&1; then
  echo "without_simsun.sh: the SimSun replacement is still there" >&2
  exit 1
fi
exec "$@"
