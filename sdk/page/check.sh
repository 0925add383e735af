#!/usr/bin/env bash
# Type-checks the page declarations, the bridge module and what the declarations allow and refuse,
# with the TypeScript compiler pinned in package-lock.json, installed into a folder of the build.
set -euo pipefail
hier="$(cd "$(dirname "$0")" && pwd)"
ziel="${1:?build folder}"
mkdir -p "$ziel"
cp "$hier/package.json" "$hier/package-lock.json" "$ziel/"
cd "$ziel"
if ! cmp -s package-lock.json node_modules/.package-lock.json.kopie 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.kopie
fi
exec node node_modules/typescript/bin/tsc -p "$hier/tsconfig.json"
