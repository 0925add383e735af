#pragma once

#include <optional>
#include <string_view>

#include "util/json.h"

namespace wivo::json_voll {

// The whole JSON grammar as JavaScript's JSON.parse reads it: numbers of any size, escapes of lone
// surrogates, nesting of any depth. The fast reader refuses these; the host comes here only for
// what that one refuses, so this reader is written for being right, not for speed.
//
// Values where the host needs them: an integer beyond 64 bits keeps its digits; a number beyond a
// double's range reads as the infinity or zero it rounds to, as in JavaScript (so an integer of
// more than 308 digits is no integer); a lone surrogate reads as U+FFFD, as in any conversion of
// such a script text to UTF-8.

// True when `text` is exactly one JSON value with optional white space around it.
bool gueltig(std::string_view text);

// The object in `text`, read as objektLesen does; nothing when it is no JSON or no object.
std::optional<GelesenesObjekt> objektLesen(std::string_view text);

}  // namespace wivo::json_voll
