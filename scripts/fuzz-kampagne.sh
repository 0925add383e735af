#!/usr/bin/env bash
# A long fuzzing campaign: every target for the given time, several at once, each on a corpus of
# its own that starts from the seeds, the reproducers and what earlier campaigns kept. At the end
# each target's corpus is merged into fuzz/corpus/<target>/: only inputs of at most 4 KiB that reach
# code the kept ones do not are added. Findings are kept in build/fuzz/funde/<target>/ and fail the run.
# Usage: scripts/fuzz-kampagne.sh [seconds per target, default 600] [targets at once, default 6]
set -euo pipefail
cd "$(dirname "$0")/.."

sekunden=${1:-600}
zugleich=${2:-6}
ziele=(line_cutter router nachricht scheme farbe einstellungen json_pruefer dateiurl befehlszeile
       json_voll adressen medien_kopf)
declare -A woerterbuch=([router]=json [nachricht]=json [einstellungen]=json [scheme]=scheme
                        [json_pruefer]=json [json_voll]=json [dateiurl]=scheme
                        [adressen]=scheme)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target wivo_fuzz >/dev/null

bau=build/fuzz/fuzz
arbeit=build/fuzz/kampagne
rm -rf "$arbeit"
mkdir -p "$arbeit"

laufen() {
  local ziel=$1
  local korpus="$arbeit/$ziel" funde="build/fuzz/funde/$ziel"
  mkdir -p "$korpus" "$funde"
  cp fuzz/corpus/"$ziel"/* "$korpus"/
  if [[ -d fuzz/regressions/$ziel ]]; then cp fuzz/regressions/"$ziel"/* "$korpus"/; fi
  local optionen=(-max_total_time="$sekunden" -rss_limit_mb=2048 -timeout=10 -max_len=4096
                  -print_final_stats=1 -artifact_prefix="$funde/")
  if [[ -n ${woerterbuch[$ziel]:-} ]]; then optionen+=(-dict="fuzz/${woerterbuch[$ziel]}.dict"); fi
  if "$bau/fuzz_$ziel" "${optionen[@]}" "$korpus" >"$arbeit/$ziel.log" 2>&1; then
    echo "$ziel: $(sed -n 's/^stat::number_of_executed_units: *//p' "$arbeit/$ziel.log") executions," \
      "$(grep -o 'cov: [0-9]*' "$arbeit/$ziel.log" | tail -1), no finding"
  else
    echo "$ziel: FINDING (input in $funde/, log $arbeit/$ziel.log)"
    return 1
  fi
  # Keep what reaches code the kept corpus does not: new edges, not new hit counts of known ones,
  # a near-smallest set of inputs for them.
  "$bau/fuzz_$ziel" -set_cover_merge=1 -use_counters=0 -max_len=4096 fuzz/corpus/"$ziel" "$korpus" \
    >"$arbeit/$ziel.merge.log" 2>&1
}

fehler=0
laufend=0
for ziel in "${ziele[@]}"; do
  laufen "$ziel" &
  laufend=$((laufend + 1))
  if [ "$laufend" -ge "$zugleich" ]; then
    wait -n || fehler=1
    laufend=$((laufend - 1))
  fi
done
while [ "$laufend" -gt 0 ]; do
  wait -n || fehler=1
  laufend=$((laufend - 1))
done
exit "$fehler"
