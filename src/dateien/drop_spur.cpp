/*
 * Holds one drop's paths with their time, for a single taker.
 */
#include "dateien/drop_spur.h"

#include <utility>

namespace wivo {

void DropSpur::gezogen(std::vector<std::string> pfade, double jetzt) {
  pfade_ = std::move(pfade);
  zeit_ = jetzt;
}

std::optional<std::vector<std::string>> DropSpur::nehmen(double jetzt) {
  // Emptying comes before the age test, so stale paths go too.
  std::vector<std::string> pfade = std::exchange(pfade_, {});
  if (jetzt - zeit_ >= kDropFrist || pfade.empty()) return std::nullopt;
  return pfade;
}

}  // namespace wivo
