/*
 * Puts the interface language first and adds the preferred languages in their order, skipping
 * repeats.
 */
#include "shell/rechtschreibung.h"

#include <algorithm>

namespace wivo {

std::vector<std::string> rechtschreibSprachen(bool englisch,
                                              const std::vector<std::string>& bevorzugt) {
  std::vector<std::string> sprachen{englisch ? "en_US" : "de_DE"};
  for (std::string name : bevorzugt) {
    std::replace(name.begin(), name.end(), '-', '_');
    // Compared after the hyphens are replaced: with a German interface "de-DE" is dropped as
    // "de_DE", while "de-AT" is added as "de_AT".
    if (std::find(sprachen.begin(), sprachen.end(), name) == sprachen.end()) {
      sprachen.push_back(std::move(name));
    }
  }
  return sprachen;
}

}  // namespace wivo
