#!/usr/bin/env bash
# Builds the host, the bench core, the floor and the driver, and runs the whole-process benchmark:
# the host against a bare WebKitGTK program, side by side, on a virtual display with its own D-Bus
# session, and for start-up, memory and the round trip also as clients of a headless sway (left
# out with WIVO_BENCH_OHNE_WAYLAND=1). Prints the results (Markdown) at the end and keeps them in
# build/default/bench-ergebnis.md. Options are passed to the driver, e.g. --start 10 --laeufe 3
# --flut 1000000. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target wivonote wivo_bench wivo_bench_kern wivo_floor

b=build/default
# The typing measure's editor page: a widely used editor, bundled from the npm registry at the
# versions the lock file pins.
bench/host/editor/bauen.sh "$b/bench/editor"
bericht="$b/bench-ergebnis.md"
rm -f "$bericht"
# A headless sway with one 1920 × 1080 output. sway refuses to run as root: run as root, it runs as
# the user the Wayland tests use.
wayland=()
if [ -z "${WIVO_BENCH_OHNE_WAYLAND:-}" ]; then
  wl=$(mktemp -d)
  chmod 755 "$wl"
  mkdir -m 700 "$wl/run"
  als=()
  if [ "$(id -u)" -eq 0 ]; then
    id wivo-sway >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin wivo-sway
    chown wivo-sway "$wl/run"
    als=(setpriv "--reuid=$(id -u wivo-sway)" "--regid=$(id -g wivo-sway)" --clear-groups)
  fi
  printf 'output HEADLESS-1 mode 1920x1080 position 0 0 scale 1\ndefault_border none\nxwayland disable\n' \
    >"$wl/sway.config"
  chmod 644 "$wl/sway.config"
  env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$wl/run" HOME="$wl" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${als[@]}" sway -c "$wl/sway.config" \
    >"$wl/sway.log" 2>&1 &
  sway=$!
  trap 'kill "$sway" 2>/dev/null; wait "$sway" 2>/dev/null; rm -rf "$wl"' EXIT
  socket=
  for _ in $(seq 100); do
    socket=$(find "$wl/run" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)
    [ -n "$socket" ] && break
    sleep 0.1
  done
  [ -n "$socket" ] || { cat "$wl/sway.log" >&2; echo "sway did not start" >&2; exit 1; }
  wayland=(--wayland "$socket")
fi

# The session's services print on the same output; the results go to their own file.
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$b/bench/host/wivo_bench" \
    --paket "$b/paket" --kern "$b/bench/host/wivo_bench_kern" --boden "$b/bench/floor/wivo_floor" \
    --seite bench/host/seite --editor "$b/bench/editor/editor.js" --bericht "$bericht" \
    "${wayland[@]}" "$@" >/dev/null
cat "$bericht"
