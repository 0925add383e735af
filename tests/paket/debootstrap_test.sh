#!/usr/bin/env bash
# The Debian package on a fresh Debian 12: makes the package from a build, installs it with apt
# into a new minimal root made by debootstrap, runs the installed app there under the test's X
# display and session bus (tests/paket/paket_test.cpp), then purges it and checks that nothing of
# it is left. As root; needs the network to Debian's archive on the first run.
#
# Usage: tests/paket/debootstrap_test.sh [build folder]
#   Without a build folder it configures and builds the default preset first.
# The debootstrapped root and the downloaded packages are kept in WIVO_PAKET_CACHE
# (/var/cache/wivonote-paket), so later runs neither debootstrap nor download again.
set -euo pipefail

quelle=$(cd "$(dirname "$0")/../.." && pwd)
cache=${WIVO_PAKET_CACHE:-/var/cache/wivonote-paket}
spiegel=${WIVO_DEBIAN_SPIEGEL:-http://deb.debian.org/debian}
sicherheit=${WIVO_DEBIAN_SICHERHEIT:-http://deb.debian.org/debian-security}
beginn=$(date +%s)
schritt() { echo "[$(($(date +%s) - beginn)) s] $*"; }

# 77: skipped, for ctest.
if [ "$(id -u)" -ne 0 ]; then
  echo "debootstrap and chroot need root: skipped" >&2
  exit 77
fi
for programm in debootstrap chroot cpack; do
  command -v "$programm" >/dev/null || { echo "$programm is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

if [ $# -ge 1 ]; then
  bau=$(cd "$1" && pwd)
else
  cd "$quelle"
  cmake --preset default >/dev/null
  cmake --build --preset default --target wivonote wivo_demo wivo_icons paket_tests
  bau=$quelle/build/default
fi

schritt "making the package"
ausgabe=$bau/tests/paket/deb
rm -rf "$ausgabe"
mkdir -p "$ausgabe"
cpack --config "$bau/CPackConfig.cmake" -B "$ausgabe" >"$ausgabe/cpack.log" 2>&1 ||
  { cat "$ausgabe/cpack.log"; exit 1; }
deb=$(ls "$ausgabe"/wivonote_*.deb)
echo "$deb"

# The base system is made once and kept as a tarball; each run unpacks a fresh copy. The package
# lists and the downloaded packages are kept too. One run at a time uses the cache.
mkdir -p "$cache/archives/partial" "$cache/lists/partial"
basis=$cache/bookworm-minbase.tar
exec 9>"$cache/lock"
flock 9
if [ ! -s "$basis" ]; then
  schritt "debootstrap bookworm (once; kept in $basis)"
  roh=$(mktemp -d "$cache/debootstrap-XXXXXX")
  debootstrap --variant=minbase --cache-dir="$cache/archives" bookworm "$roh" "$spiegel" \
    >"$cache/debootstrap.log" 2>&1 || { tail -20 "$cache/debootstrap.log"; rm -rf --one-file-system "$roh"; exit 1; }
  rm -f "$roh"/var/cache/apt/archives/*.deb
  tar -C "$roh" --numeric-owner -cf "$basis.neu" .
  mv "$basis.neu" "$basis"
  rm -rf --one-file-system "$roh"
fi

# The root lives in memory: dpkg unpacks faster there, and removing it is one unmount.
wurzel=$(mktemp -d "$cache/wurzel-XXXXXX")
mount -t tmpfs -o size=4g,mode=0755 wivo-paket "$wurzel"
aufraeumen() {
  local status=$?
  # Nothing of the root may be mounted when it is removed, and no process may still run in it.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$wurzel" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  done
  for punkt in $(findmnt -rn -o TARGET | grep -F "$wurzel/" | sort -r); do
    umount "$punkt" 2>/dev/null || umount -l "$punkt" || true
  done
  umount "$wurzel" 2>/dev/null || umount -l "$wurzel" || true
  if findmnt -rn -o TARGET | grep -qF "$wurzel"; then
    echo "left $wurzel in place: something is still mounted there" >&2
  else
    rmdir "$wurzel"
  fi
  exit $status
}
trap aufraeumen EXIT
schritt "unpacking a fresh root in $wurzel"
tar -C "$wurzel" --numeric-owner -xf "$basis"

mount -t proc proc "$wurzel/proc"
mount -t sysfs sys "$wurzel/sys"
mount -t tmpfs -o mode=1777 shm "$wurzel/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$wurzel/dev/pts"
mount --bind "$cache/archives" "$wurzel/var/cache/apt/archives"
mount --bind "$cache/lists" "$wurzel/var/lib/apt/lists"
cp /etc/resolv.conf "$wurzel/etc/resolv.conf" 2>/dev/null || true
# Debian's archive may be served from a frozen copy whose Release files are past their date. The
# root is thrown away after the run, so dpkg need not sync every file it unpacks.
cat >"$wurzel/etc/apt/apt.conf.d/90wivo-test" <<'APT'
Acquire::Check-Valid-Until "false";
APT::Keep-Downloaded-Packages "true";
Dpkg::Options { "--force-unsafe-io"; };
APT
# An installed Debian 12 takes its updates from these as well, and the build machine's libraries
# (which the dependencies are read from) may be of such an update.
cat >"$wurzel/etc/apt/sources.list" <<QUELLEN
deb $spiegel bookworm main
deb $spiegel bookworm-updates main
deb $sicherheit bookworm-security main
QUELLEN
drinnen() { chroot "$wurzel" /usr/bin/env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 \
  PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

schritt "apt-get update"
drinnen apt-get update -q >"$ausgabe/apt-update.log" 2>&1 || { cat "$ausgabe/apt-update.log"; exit 1; }
# What every desktop has: the tool that keeps the list of programs for each file type.
drinnen apt-get install -y -q --no-install-recommends desktop-file-utils >"$ausgabe/apt-desktop.log" 2>&1 ||
  { cat "$ausgabe/apt-desktop.log"; exit 1; }

# Only what the package depends on comes along: what is merely recommended stays out, so that a
# dependency the package forgot shows up as a failure below.
schritt "apt-get install ./$(basename "$deb")"
cp "$deb" "$wurzel/tmp/"
drinnen sh -c "cd /tmp && apt-get install -y -q --no-install-recommends ./$(basename "$deb")" \
  >"$ausgabe/apt-install.log" 2>&1 || { cat "$ausgabe/apt-install.log"; exit 1; }
grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' "$ausgabe/apt-install.log" || true
rm -f "$wurzel/tmp/$(basename "$deb")"

fehler=0
falsch() { echo "FAIL: $*"; fehler=1; }

# "Open with WIVO Note" in file managers comes from this list, which the package's entry joins.
grep -q '^text/markdown=.*app\.wivonote\.Desktop\.desktop' "$wurzel/usr/share/applications/mimeinfo.cache" ||
  falsch "the desktop's list of programs does not offer WIVO Note for Markdown"

# What is in the root with the package installed, except what apt, dpkg and the test itself
# change anyway.
bestand() {
  (cd "$wurzel" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \
    -o -path ./run -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache/apt \
    -o -path ./var/cache/debconf -o -path ./var/log \) -prune -o -print | sort)
}
bestand >"$ausgabe/vorher.txt"
drinnen dpkg-query -L wivonote | sort >"$ausgabe/dateien.txt"

# Every installed binary is hardened (control-flow marks aside: Debian 12's C start files have
# none, so no program linked here shows them; packaging/deb_pruefen.sh counts the code's own).
command -v hardening-check >/dev/null || { echo "hardening-check is missing (devscripts)" >&2; exit 1; }
binaerdateien=0
while IFS= read -r pfad; do
  [ -f "$wurzel$pfad" ] && [ ! -L "$wurzel$pfad" ] || continue
  [[ $(head -c 4 "$wurzel$pfad" | od -An -c | tr -d ' ') == 177ELF ]] || continue
  binaerdateien=$((binaerdateien + 1))
  hardening-check --quiet --nocfprotection "$wurzel$pfad" || falsch "not hardened: $pfad"
done <"$ausgabe/dateien.txt"
[ $binaerdateien -ge 2 ] || falsch "found $binaerdateien installed binaries, expected the host and the core"

schritt "running the installed app"
test_programm=$bau/tests/paket/paket_tests
lauf=(env WIVO_PAKET_WURZEL="$wurzel" "$test_programm" --gtest_color=no)
if [ -z "${DISPLAY:-}" ]; then
  lauf=(xvfb-run -a -s "-screen 0 1920x1080x24" "${lauf[@]}")
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  lauf=(dbus-run-session -- "${lauf[@]}")
fi
"${lauf[@]}" || falsch "the installed app failed (see above)"

schritt "apt-get purge wivonote"
drinnen apt-get purge -y -q wivonote >"$ausgabe/apt-purge.log" 2>&1 || { cat "$ausgabe/apt-purge.log"; exit 1; }
bestand >"$ausgabe/nachher.txt"

# Nothing of the package is left, and the package left nothing of its own behind. Folders that
# other packages own stay, such as /usr/share/icons/hicolor/48x48/apps.
while IFS= read -r pfad; do
  [ "$pfad" = "/." ] && continue
  if [ -e "$wurzel$pfad" ] || [ -L "$wurzel$pfad" ]; then
    if [ ! -d "$wurzel$pfad" ] || [ -z "$(drinnen dpkg-query -S "$pfad" 2>/dev/null)" ]; then
      falsch "left after purge: $pfad"
    fi
  fi
done <"$ausgabe/dateien.txt"
neu=$(comm -13 "$ausgabe/vorher.txt" "$ausgabe/nachher.txt")
[ -z "$neu" ] || falsch "new after running and purging: $neu"
if grep -q 'app\.wivonote' "$wurzel/usr/share/applications/mimeinfo.cache"; then
  falsch "the desktop still offers WIVO Note for file types after purge"
fi

schritt "done"
[ $fehler -eq 0 ] && echo "the package installs, runs and goes cleanly on a fresh Debian 12"
exit $fehler
