#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the host's sources with the default build's compile commands
# and fails on any finding (WarningsAsErrors), printing each.
# Usage: scripts/tidy.sh [files...]   (default: every .cpp under src/)
set -euo pipefail
cd "$(dirname "$0")/.."

[[ -f build/default/compile_commands.json ]] || cmake --preset default >/dev/null
if [[ $# -eq 0 ]]; then
  mapfile -t quellen < <(git ls-files 'src/*.cpp')
  set -- "${quellen[@]}"
fi
# One file per run, so that a failing file names itself; clang-tidy's own summary lines ("N
# warnings generated") go, its findings stay.
if ! printf '%s\n' "$@" | xargs -P "$(nproc)" -n 1 clang-tidy -p build/default --quiet 2> >(grep -v '^[0-9]* warnings\? generated\.$\|^Suppressed [0-9]* warnings' >&2); then
  echo "clang-tidy found something (above); fix it, or mark the line NOLINT(<check>) with the reason." >&2
  exit 1
fi
echo "clang-tidy: nothing found in $# files."
