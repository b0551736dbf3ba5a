#!/usr/bin/env bash
# The whole test: installs what is missing, builds every preset and runs every test, native (under
# AddressSanitizer and UndefinedBehaviorSanitizer), the fuzz target for a bounded time, the shipped
# program's release builds and archives (their imports checked against Windows 7's and their headers
# against what the release promises, the 64-bit one built twice to show that it is reproducible),
# and the Windows programs under Wine on a private X display, 64-bit and then 32-bit. Exits non-zero
# when anything fails.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

failed=()
passed=0
step() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED"
    failed+=("$name")
    return 1
  fi
  passed=$((passed + 1))
}

step install bash scripts/install-deps.sh || exit 1

if step "native build" bash -c 'cmake --preset native >/dev/null && cmake --build --preset native'; then
  step "native tests" ctest --preset native
fi

if step "fuzz build" bash -c 'cmake --preset fuzz >/dev/null && cmake --build --preset fuzz'; then
  step "fuzz run" bash scripts/fuzz.sh "${VARNEL_FUZZ_SECONDS:-60}"
fi

step "release build" bash -c 'cmake --preset release >/dev/null && cmake --build --preset release'

if step "release archives" bash scripts/release.sh; then
  step "import and header check" bash scripts/check-imports.sh
  step "reproducible release" bash scripts/check-reproducible.sh
fi

if step "windows build" bash -c 'cmake --preset windows >/dev/null && cmake --build --preset windows'; then
  step "windows tests" scripts/wine-session.sh ctest --preset windows
fi

# The same tests against the x86 build, under 32-bit Wine in the same prefix.
if step "windows32 build" bash -c 'cmake --preset windows32 >/dev/null && cmake --build --preset windows32'; then
  step "windows32 tests" scripts/wine-session.sh ctest --preset windows32
fi

[ ${#failed[@]} -eq 0 ] || echo "failed steps: ${failed[*]}"
echo "steps: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
