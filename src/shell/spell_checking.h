#pragma once

#include <string>
#include <vector>

namespace wivo {

// The languages editable text is checked in, as the spell checker names them ("de_DE"): the
// interface language first, then the user's preferred languages (tags such as "de-AT", most
// preferred first), each once. Which of them have a dictionary is for the spell checker to find
// out.
std::vector<std::string> spellingLanguages(bool english, const std::vector<std::string>& preferred);

}  // namespace wivo
