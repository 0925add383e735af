/*
 * Hands each libFuzzer input to the JSON checker's check.
 */
#include "fuzz/checks/json_pruefer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* blob, std::size_t groesse) {
  return wivo::fuzz::run(wivo::fuzz::checkJsonChecker, blob, groesse);
}
