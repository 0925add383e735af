#!/usr/bin/env bash
# Bundles the typing benchmark's editor into one script, <build folder>/editor.js, from the
# versions pinned in package-lock.json. Installs them only when the lock file changed.
set -euo pipefail
hier="$(cd "$(dirname "$0")" && pwd)"
ziel="$(mkdir -p "${1:?build folder}" && cd "$1" && pwd)"
cp "$hier/package.json" "$hier/package-lock.json" "$hier/eintrag.js" "$ziel/"
cd "$ziel"
if ! cmp -s package-lock.json node_modules/.package-lock.json.kopie 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.kopie
fi
node_modules/.bin/esbuild eintrag.js --bundle --minify --format=iife --target=es2020 \
  --log-level=warning --outfile=editor.js
