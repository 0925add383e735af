#!/usr/bin/env bash
# Builds the host with the demo core and page, and runs it on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "WIVO Note needs a graphical display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "Run this from a desktop session, or start a virtual one: xvfb-run -a $0" >&2
  exit 1
fi

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target wivonote wivo_demo

exec build/default/paket/wivonote "$@"
