#include "fuzz/checks/adressen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  return wivo::fuzz::ausfuehren(wivo::fuzz::adressenPruefen, daten, groesse);
}
