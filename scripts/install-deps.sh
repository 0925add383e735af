#!/usr/bin/env bash
# Installs the Debian packages the host needs to build, run and test. Does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libwayland-dev
  libsimdjson-dev rapidjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev clang-format clang-tidy
  libxtst-dev
  xvfb xauth xdotool dbus dbus-x11 x11-utils x11-apps valgrind
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  appstream desktop-file-utils
  lintian devscripts librsvg2-bin debootstrap
  python3 python3-gi gir1.2-gtk-3.0 xclip
  webkit2gtk-driver python3-selenium
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  hunspell-de-de hunspell-en-us
  sway weston mutter xwayland x11-xserver-utils wtype grim
)

# The JavaScript WebDriver client runs on Node.js; a Node.js installed another way is fine.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root (or install them with apt-get) first." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
