/*
 * Runs checkAddresses on each input the libFuzzer entry point receives.
 */
#include "fuzz/checks/adressen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* blob, std::size_t groesse) {
  return wivo::fuzz::run(wivo::fuzz::checkAddresses, blob, groesse);
}
