#pragma once

// The wivo: resource server: maps a request URL to a file of the interface folder.

#include <optional>
#include <string>

#include "platform/types.h"

namespace wivo {

// The answer to one request of the page for a wivo: URL, decided without the desktop.
//
// No URL gives nothing: the request is left unanswered. Otherwise the URL's path, percent-decoded
// (and decoded a second time where that succeeds), names a file inside `uiFolder`; an empty path
// names "index.html". Host, query and fragment play no part. A file that exists inside the folder
// (after resolving "..", "." and symbolic links) and is a regular file answers 200 with the headers
// "Content-Type" (by extension), "Cache-Control": "no-store" and "Content-Length". A small file's
// body is read at once and held; a larger one's is a stream that reads the open file piece by
// piece as it is sent, so serving it never costs its size. Either fails, instead of giving other
// bytes than the length announced, once the file shrinks, grows or is written to. Everything
// else answers 404 with the single header "Content-Type": "text/plain" and an empty body. The
// response's url is always `url` unchanged.
std::optional<SchemeResponse> schemeAntwort(const std::optional<std::string>& url,
                                            const std::string& uiFolder);

// The whole body of an answer, read now; nothing when its file changed. For checks and tools:
// the host sends a stream piece by piece.
std::optional<std::string> wholeBody(const SchemeResponse& antwort);

}  // namespace wivo
