#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/mapped_text.h"

namespace wivo {

// The page marks the message that follows a drop of files with this prefix.
inline constexpr std::string_view kDropMark = "#drop";
// Methods with this prefix are carried out by the host itself.
inline constexpr std::string_view kWindowPrefix = "fenster.";
inline constexpr std::string_view kPrintMethod = "fenster.drucken";

// A window call of the page: the whole method (prefix included), the request number as the JSON
// text to answer with, and the parameters.
struct FensterAufruf {
  std::string method;
  std::string id = "0";
  JsonObject p;
  // What was given in place of an integral "id" or an object "p", which read as 0 and {}.
  bool idWrong = false;
  bool pWrong = false;
};

// The developer-mode call that starts the core again.
inline constexpr std::string_view kRestartMethod = "fenster.kernNeustarten";

// What is wrong with a window call, for developer mode's line on standard error: an unknown
// command, or a parameter of the wrong type (the call is carried out and answered as ever).
// Nothing when the call is as documented. `restart`: whether kRestartMethod is known.
std::optional<std::string> fensterAufrufError(const FensterAufruf& call, bool restart);

// False only when `text` cannot be a window call, decided without parsing: a window call is a JSON
// object whose member "m" begins with "fenster.", which a text without escapes can only spell out
// literally. Messages of the page may be megabytes of note text, and this keeps them from being
// parsed on their way to the core.
bool mayBeFensterAufruf(std::string_view text);

// The window call in `text`, or nothing when the message is to be forwarded to the core: it is no
// JSON, no object, or its "m" is no text beginning with "fenster.". "id" reads as 0 unless it is
// an integral number (kept digit for digit); "p" reads as empty unless it is an object.
std::optional<FensterAufruf> readFensterAufruf(std::string_view text);

// From this size on a message goes to the core in a mapping of its own (largeKernRequestZeile),
// which the channel keeps for the next: below it, a mapping costs more than it saves.
inline constexpr std::size_t kLargeMessage = std::size_t{512} << 10;

// The request line for the core: "R" followed by {"r":text,"z":null}, or with `pfade` given
// {"r":text,"z":{"pfade":[...]}}. Nothing when a text is not valid UTF-8.
std::optional<std::string> kernRequestZeile(std::string_view text,
                                            const std::vector<std::string>* pfade);
// The same line for a long text, written into `buffer` (emptied first, grown as needed), a mapping
// of its own that the channel writes to the core from where it lies; with room for the line feed.
// Nothing when a text is not valid UTF-8.
std::optional<MappedText> largeKernRequestZeile(std::string_view text,
                                                const std::vector<std::string>* pfade,
                                                MappedText buffer);
// The room `largeKernRequestZeile` asks of its buffer first.
std::size_t requestGroesse(std::string_view text, const std::vector<std::string>* pfade);

// The host's replies to a window call and to the print call.
std::string fensterAntwort(std::string_view id, bool max);
std::string druckAntwort(std::string_view id);

}  // namespace wivo
