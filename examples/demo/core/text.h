#pragma once

// Text helpers of the demo core: the encoding of files that come from outside, and the file names
// that notes get from their titles.

#include <cstddef>
#include <string>
#include <string_view>

namespace wivo::demo {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool istUtf8(std::string_view bytes);

// True when the bytes look like text: no NUL byte anywhere.
bool isText(std::string_view bytes);

// The bytes of a text file of unknown encoding as UTF-8. Valid UTF-8 is kept (a byte order mark is
// removed); anything else was most likely written in a Latin-1 code page and is read as such, so
// that an old file is imported with its umlauts rather than refused.
std::string alsUtf8(std::string_view bytes);

// The file name (without extension) under which a note with this title is stored. Path separators
// and control characters cannot stand in a file name and are replaced, runs of blanks are joined,
// and leading dots are dropped so that the note is neither hidden nor "." or "..". Long titles are
// cut at a character boundary. A title with nothing left gives `ersatz`.
std::string dateinameAusTitel(std::string_view titel, std::string_view ersatz);

// The first `hoechstens` bytes of the text's first lines, cut at a character boundary, with line
// breaks as blanks: what the note list shows under a title.
std::string auszug(std::string_view text, std::size_t hoechstens);

}  // namespace wivo::demo
