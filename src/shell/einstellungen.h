#pragma once

// Folders, the settings file and the interface language. Everything here is free of the desktop:
// the environment comes in as a lookup function, so App and the tests feed the same rules.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wivo {

// Looks up an environment variable: its value, or nothing when it is not set.
using Variable = std::function<std::optional<std::string>(std::string_view)>;

// The data folder. WIVONOTE_DATEN when it is set and not empty, taken unchanged (a relative path
// stays relative and is resolved against the working directory when used). Otherwise the user's
// XDG data folder (XDG_DATA_HOME when it is an absolute path, else HOME + "/.local/share") with
// the product's name (shell/produkt.h) appended. Called once, when App is constructed.
std::string determineDatenOrdner(const Variable& variable);

// The interface folder: the package folder with "/ui" appended.
std::string determineUiFolder(std::string_view packageFolder);

// The string value of `key` in datenOrdner/einstellungen.json, read and parsed anew on every
// call. The file may be UTF-8, UTF-16 or UTF-32 (either byte order, with or without a byte order
// mark). Gives nothing when the file or folder is missing or unreadable, the text is not valid JSON
// or not validly encoded, the top level is not an object, the key is missing, or its value is not
// a string. Never throws.
std::optional<std::string> readEinstellung(std::string_view datenOrdner, std::string_view key);

// The user's preferred languages as language tags ("de-DE"), most preferred first: the entries of
// LANGUAGE, then the locale that LC_ALL, LC_MESSAGES or LANG selects. "C" and "POSIX" name no
// language and are left out, so the list may be empty.
std::vector<std::string> preferredLanguages(const Variable& variable);

// The language rule: a `sprache` setting decides alone (English exactly for "en"); without one the
// first preferred language decides ("de" when there is none), and English is every tag that does
// not begin with "de".
bool englishRule(const std::optional<std::string>& sprache,
                 const std::vector<std::string>& languages);

}  // namespace wivo
