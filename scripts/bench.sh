#!/usr/bin/env bash
# Builds the host, the bench core, the floor and the driver, and runs the whole-process benchmark:
# the host against a bare WebKitGTK program, side by side, on a virtual display with its own D-Bus
# session. Prints the results (Markdown) at the end and keeps them in build/default/bench-ergebnis.md.
# Options are passed to the driver, e.g. --start 10 --laeufe 3 --flut 1000000. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target wivonote wivo_bench wivo_bench_kern wivo_floor

b=build/default
bericht="$b/bench-ergebnis.md"
rm -f "$bericht"
# The session's services print on the same output; the results go to their own file.
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$b/bench/host/wivo_bench" \
    --paket "$b/paket" --kern "$b/bench/host/wivo_bench_kern" --boden "$b/bench/floor/wivo_floor" \
    --seite bench/host/seite --bericht "$bericht" "$@" >/dev/null
cat "$bericht"
