#!/usr/bin/env bash
# Builds the host and the media driver and runs the 1 GiB media measure on a virtual display with
# its own D-Bus session: the host plays and seeks through a WAV file of 1 GiB while the driver
# samples the memory of every process. Prints a Markdown table. Options go to the driver
# (--groesse-mib N, --runden N). Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target wivonote wivo_bench_medien >/dev/null

b=build/default
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$b/bench/host/wivo_bench_medien" --paket "$b/paket" "$@" 2>/dev/null
