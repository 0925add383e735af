#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the host's sources with the default build's compile commands.
# Usage: scripts/tidy.sh [files...]   (default: every .cpp under src/)
set -euo pipefail
cd "$(dirname "$0")/.."

[[ -f build/default/compile_commands.json ]] || cmake --preset default >/dev/null
if [[ $# -eq 0 ]]; then
  mapfile -t quellen < <(git ls-files 'src/*.cpp')
  set -- "${quellen[@]}"
fi
printf '%s\n' "$@" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/default --quiet 2>/dev/null
