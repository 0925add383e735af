#!/usr/bin/env bash
# Installs a Node WebDriver client pinned by its folder's package-lock.json into a folder of the
# build and runs its test there. Usage: run-node.sh <client folder> <build folder>
set -euo pipefail
hier="$(cd "$(dirname "$0")" && pwd)"
quelle="$(cd "${1:?client folder}" && pwd)"
ziel="${2:?build folder}"
mkdir -p "$ziel/client"
cp "$hier/paket.mjs" "$ziel/"
cp "$quelle/package.json" "$quelle/package-lock.json" "$quelle/demo.test.mjs" "$ziel/client/"
cd "$ziel/client"
if ! cmp -s package-lock.json node_modules/.package-lock.json.kopie 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.kopie
fi
exec node --test demo.test.mjs
