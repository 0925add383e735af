#pragma once

// The wivo: resource server: maps a request URL to a file of the interface folder.

#include <optional>
#include <string>

#include "platform/types.h"

namespace wivo {

// The answer to one request of the page for a wivo: URL, decided without the desktop.
//
// No URL gives nothing: the request is left unanswered. Otherwise the URL's path, percent-decoded
// (and decoded a second time where that succeeds), names a file inside `uiOrdner`; an empty path
// names "index.html". Host, query and fragment play no part. A file that exists inside the folder
// (after resolving "..", "." and symbolic links) and is a regular file answers 200 with the headers
// "Content-Type" (by extension), "Cache-Control": "no-store" and "Content-Length"; its body is the
// file mapped read-only, kept mapped for as long as the body's owner lives, so no copy is made.
// Everything else answers 404 with the single header "Content-Type": "text/plain" and an empty
// body. The response's url is always `url` unchanged.
std::optional<SchemeResponse> schemeAntwort(const std::optional<std::string>& url,
                                            const std::string& uiOrdner);

}  // namespace wivo
