/*
 * Lists the interface language first, then the preferred ones, dropping repeats.
 */
#include "shell/spell_checking.h"

#include <algorithm>

namespace wivo {

std::vector<std::string> spellingLanguages(bool english,
                                           const std::vector<std::string>& preferred) {
  std::vector<std::string> languages{english ? "en_US" : "de_DE"};
  for (std::string name : preferred) {
    // Must precede the search: "de-DE" becomes "de_DE" and is then found as a repeat of the German
    // interface language.
    std::replace(name.begin(), name.end(), '-', '_');
    if (std::find(languages.begin(), languages.end(), name) == languages.end()) {
      languages.push_back(std::move(name));
    }
  }
  return languages;
}

}  // namespace wivo
