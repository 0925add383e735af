#!/usr/bin/env bash
# Installs the pinned development server from package-lock.json into a folder of the build: its
# node_modules/.bin/vite then serves any page. Installs only when the lock file changed.
set -euo pipefail
hier="$(cd "$(dirname "$0")" && pwd)"
ziel="$(mkdir -p "${1:?build folder}" && cd "$1" && pwd)"
cp "$hier/package.json" "$hier/package-lock.json" "$ziel/"
cd "$ziel"
if ! cmp -s package-lock.json node_modules/.package-lock.json.kopie 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.kopie
fi
