#pragma once

// The demo core keeps its own choices (theme, notes folder, language) in the settings file that
// the host reads, so that the host's window colour and language follow them on the next start.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datei.h"

namespace wivo::demo {

// A key with its new text, or nothing to remove the key.
using Aenderung = std::pair<std::string, std::optional<std::string>>;

// Sets the keys in datenOrdner/einstellungen.json and keeps every other member as it was. The data
// folder is made when missing. A file that is there but is not a UTF-8 JSON object was written by
// someone else and is left alone: the result is then an error of kind `ungueltig`.
Ergebnis<Leer> einstellungenSetzen(const std::string& datenOrdner,
                                   const std::vector<Aenderung>& aenderungen,
                                   const Systemaufrufe& sys);

}  // namespace wivo::demo
