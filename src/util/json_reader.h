#pragma once

#include <optional>
#include <string_view>

#include "util/json.h"

namespace wivo::json_full {

// The whole JSON grammar as JavaScript's JSON.parse reads it: numbers of any size, escapes of lone
// surrogates, nesting of any depth. The fast reader refuses these; the host comes here only for
// what that one refuses, so this reader is written for being right, not for speed.
//
// Values where the host needs them: an integer beyond 64 bits keeps its digits; a number beyond a
// double's range reads as the infinity or zero it rounds to, as in JavaScript (so an integer of
// more than 308 digits is no integer); a lone surrogate reads as U+FFFD, as in any conversion of
// such a script text to UTF-8.

// True when `text` is exactly one JSON value with optional white space around it.
bool valid(std::string_view text);

// The object in `text`, read as readObject does; nothing when it is no JSON or no object.
std::optional<ReadObject> readObject(std::string_view text);

}  // namespace wivo::json_full
