/*
 * Hands each libFuzzer input to the media head check.
 */
#include "fuzz/checks/medien_kopf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  return wivo::fuzz::ausfuehren(wivo::fuzz::medienKopfPruefen, daten, groesse);
}
