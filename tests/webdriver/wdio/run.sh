#!/usr/bin/env bash
# Installs the pinned client from package-lock.json into a folder of the build and runs the test.
set -euo pipefail
hier="$(cd "$(dirname "$0")" && pwd)"
ziel="${1:?build folder}"
mkdir -p "$ziel"
cp "$hier/package.json" "$hier/package-lock.json" "$hier/demo.test.mjs" "$ziel/"
cd "$ziel"
if ! cmp -s package-lock.json node_modules/.package-lock.json.kopie 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.kopie
fi
exec node --test demo.test.mjs
