#!/usr/bin/env bash
# What the fuzz targets reach: builds them once more with clang's source-based coverage (in
# build/fuzz-cov), runs each once over its kept corpus and reproducers, and prints llvm-cov's
# report for the host's own sources. With "--zeilen FILE" it also shows FILE's lines, unreached
# ones marked.
# Usage: scripts/fuzz-abdeckung.sh [--zeilen src/....cpp]
set -euo pipefail
cd "$(dirname "$0")/.."

ziele=(line_cutter router nachricht scheme farbe einstellungen json_pruefer dateiurl befehlszeile
       json_voll adressen medien_kopf)
bau=build/fuzz-cov
cmake -S . -B "$bau" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DWIVO_BUILD_FUZZ=ON -DWIVO_BUILD_TESTS=OFF -DWIVO_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$bau" --target wivo_fuzz >/dev/null

profile=$bau/profile
rm -rf "$profile"
mkdir -p "$profile"
objekte=()
for ziel in "${ziele[@]}"; do
  ordner=(fuzz/corpus/"$ziel")
  if [[ -d fuzz/regressions/$ziel ]]; then ordner+=(fuzz/regressions/"$ziel"); fi
  LLVM_PROFILE_FILE="$profile/$ziel.profraw" "$bau/fuzz/fuzz_$ziel" -runs=0 "${ordner[@]}" \
    >"$profile/$ziel.log" 2>&1
  objekte+=(-object "$bau/fuzz/fuzz_$ziel")
done
llvm-profdata merge -sparse "$profile"/*.profraw -o "$profile/alle.profdata"
# The first -object is given without the flag.
llvm-cov report "${objekte[@]:1}" -instr-profile="$profile/alle.profdata" \
  "$(pwd)/src/util" "$(pwd)/src/bridge" "$(pwd)/src/shell" "$(pwd)/src/services" \
  "$(pwd)/src/corelink" "$(pwd)/src/dateien" "$(pwd)/src/platform" | sed "s|$(pwd)/||"
if [[ ${1:-} == --zeilen && -n ${2:-} ]]; then
  llvm-cov show "${objekte[@]:1}" -instr-profile="$profile/alle.profdata" "$(pwd)/$2" \
    -show-line-counts-or-regions
fi
