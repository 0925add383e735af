#!/usr/bin/env bash
# Makes the Debian package from a build and checks it as a distribution would: lintian reports no
# error, the dependencies came from the binaries, and the package holds what the desktop needs.
# Usage: packaging/deb_pruefen.sh <build folder> <output folder>
set -euo pipefail
bau=$1
aus=$2
rm -rf "$aus"
mkdir -p "$aus"
cpack --config "$bau/CPackConfig.cmake" -B "$aus" >"$aus/cpack.log" 2>&1 || { cat "$aus/cpack.log"; exit 1; }
shopt -s nullglob
debs=("$aus"/wivonote_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one package in $aus, found ${#debs[@]}"; exit 1; }
deb=${debs[0]}
echo "package: $deb"

fehler=0
falsch() { echo "FAIL: $*"; fehler=1; }

# Errors fail; the rest is shown for whoever reads the log.
lintian --fail-on error --display-info "$deb" >"$aus/lintian.log" 2>&1 || falsch "lintian reports errors"
cat "$aus/lintian.log"

# The binaries are built hardened. Debian 12's C start files carry no control-flow property, so a
# linked program cannot show it whatever its own code has; that check is skipped, and the code's
# own end-branch marks (-fcf-protection) are counted instead.
if grep -q '^[EWIP]: .*hardening' "$aus/lintian.log"; then falsch "lintian names missing hardening"; fi
hartentpackt="$aus/hart"
dpkg-deb -x "$deb" "$hartentpackt"
elfs=0
while IFS= read -r -d '' datei; do
  [[ $(head -c 4 "$datei" | od -An -c | tr -d ' ') == 177ELF ]] || continue
  elfs=$((elfs + 1))
  hardening-check --nocfprotection "$datei" || falsch "hardening-check: ${datei#"$hartentpackt"}"
  [ "$(objdump -d "$datei" | grep -c endbr64)" -gt 100 ] ||
    falsch "${datei#"$hartentpackt"} was built without control-flow protection"
done < <(find "$hartentpackt" -type f -print0)
[ $elfs -ge 2 ] || falsch "found $elfs binaries in the package, expected the host and the core"

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
for paket in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libsimdjson; do
  [[ "$depends" == *"$paket"* ]] || falsch "Depends lacks $paket (dpkg-shlibdeps did not run?)"
done
for paket in hunspell-de-de hunspell-en-us webkit2gtk-driver; do
  [[ "$recommends" == *"$paket"* ]] || falsch "Recommends lacks $paket"
done

inhalt=$(dpkg-deb -c "$deb" | awk '{ print $6 ($7 == "->" ? " -> " $8 : "") }')
id=app.wivonote.Desktop
for pfad in \
    "./usr/bin/wivonote -> ../lib/wivonote/wivonote" \
    ./usr/lib/wivonote/wivonote \
    ./usr/lib/wivonote/wivonote-kern-x64 \
    ./usr/lib/wivonote/ui/index.html \
    ./usr/share/applications/$id.desktop \
    ./usr/share/metainfo/$id.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/$id.svg \
    ./usr/share/icons/hicolor/16x16/apps/$id.png \
    ./usr/share/icons/hicolor/48x48/apps/$id.png \
    ./usr/share/icons/hicolor/256x256/apps/$id.png \
    ./usr/share/man/man1/wivonote.1.gz \
    ./usr/share/doc/wivonote/copyright \
    ./usr/share/doc/wivonote/changelog.Debian.gz; do
  grep -qxF -- "$pfad" <<<"$inhalt" || falsch "the package lacks $pfad"
done
if grep -q '^\./usr/local\|/build/' <<<"$inhalt"; then falsch "the package holds paths of the build"; fi

# The files as the package ships them pass the desktop's own checks.
entpackt="$aus/entpackt"
dpkg-deb -x "$deb" "$entpackt"
desktop-file-validate "$entpackt/usr/share/applications/$id.desktop" || falsch "desktop-file-validate"
appstreamcli validate --no-net "$entpackt/usr/share/metainfo/$id.metainfo.xml" || falsch "appstreamcli validate"
exec_zeile=$(grep '^Exec=' "$entpackt/usr/share/applications/$id.desktop")
[[ "$exec_zeile" == "Exec=wivonote %F" ]] || falsch "the launcher's command is $exec_zeile"
grep -qx 'MimeType=text/markdown;text/x-markdown;text/plain;' "$entpackt/usr/share/applications/$id.desktop" \
  || falsch "the desktop entry does not declare Markdown and plain text"
# The manual page names the paths of the package, not those of the build's prefix.
man_text=$(zcat "$entpackt/usr/share/man/man1/wivonote.1.gz")
grep -q '^\.I /usr/lib/wivonote/ui/$' <<<"$man_text" || falsch "the manual page names other paths"
warnungen=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$entpackt/usr/share/man/man1/wivonote.1.gz" 2>&1 >/dev/null || true)
[ -z "$warnungen" ] || falsch "the manual page has warnings: $warnungen"

[ $fehler -eq 0 ] && echo "package checks passed"
exit $fehler
