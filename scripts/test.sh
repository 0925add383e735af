#!/usr/bin/env bash
# Checks the formatting and the paths the docs name, then builds (warnings are errors; an include
# against the arrows of docs/architecture.md is a missing file), runs clang-tidy, and runs every
# test headless: unit, channel and end-to-end tests under Xvfb with a D-Bus session (the Wayland end-to-end tests each
# under a headless compositor and a bus of their own), then the unit and channel tests under
# ASan+UBSan and the channel tests under TSan, and finally every fuzz target for a short, fixed
# time.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/check-format.sh
./scripts/check-docs.sh
# Identifiers follow the naming rule of docs/architecture.md.
./scripts/naming.py

# The Wayland tests run headless compositors, which refuse to run as root; run as root, the tests
# start them as this user.
if [ "$(id -u)" -eq 0 ] && ! id wivo-sway >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin wivo-sway
fi

jobs=$(nproc)

cmake --preset default
cmake --build --preset default -j "$jobs"
# clang-tidy over src/ with the default build's compile commands; every finding fails.
./scripts/tidy.sh
xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- ctest --preset default -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs" --target unit_tests corelink_tests
ctest --preset asan -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target unit_tests corelink_tests
ctest --preset tsan -j "$jobs"

# A short run of every fuzz target (clang, libFuzzer, ASan + UBSan).
./scripts/fuzz.sh 15

echo "All tests passed."
