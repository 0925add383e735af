#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan + UBSan) and runs each one for a
# fixed time on a copy of its seed corpus, one after the other. Fails when any target finds a
# crash, a leak, a timeout or a broken invariant; the input that did it is kept in
# build/fuzz/funde/<target>/ (add it to fuzz/regressions/<target>/ once understood).
# Usage: scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."

sekunden=${1:-20}
ziele=(line_cutter router nachricht scheme farbe einstellungen json_pruefer dateiurl befehlszeile
       json_voll adressen medien_kopf)
declare -A woerterbuch=([router]=json [nachricht]=json [einstellungen]=json [scheme]=scheme [json_pruefer]=json
                         [json_voll]=json [dateiurl]=scheme [adressen]=scheme)

cmake --preset fuzz
cmake --build build/fuzz --target wivo_fuzz

bau=build/fuzz/fuzz
arbeit=$(mktemp -d)
trap 'rm -rf "$arbeit"' EXIT

fehler=0
for ziel in "${ziele[@]}"; do
  korpus="$arbeit/$ziel"
  funde="build/fuzz/funde/$ziel"
  mkdir -p "$korpus" "$funde"
  cp fuzz/corpus/"$ziel"/* "$korpus"/
  # Past findings are good starting points too.
  if [[ -d fuzz/regressions/$ziel ]]; then cp fuzz/regressions/"$ziel"/* "$korpus"/; fi
  optionen=(-max_total_time="$sekunden" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
            -artifact_prefix="$funde/")
  if [[ -n ${woerterbuch[$ziel]:-} ]]; then
    optionen+=(-dict="fuzz/${woerterbuch[$ziel]}.dict")
  fi
  protokoll="$arbeit/$ziel.log"
  if "$bau/fuzz_$ziel" "${optionen[@]}" "$korpus" >"$protokoll" 2>&1; then
    laeufe=$(sed -n 's/^stat::number_of_executed_units: *//p' "$protokoll")
    echo "$ziel: ${laeufe:-?} executions in $sekunden s, no finding"
  else
    echo "$ziel: FINDING (input in $funde/)"
    grep -v '^#[0-9]' "$protokoll" | tail -n 60
    fehler=1
  fi
done
exit "$fehler"
