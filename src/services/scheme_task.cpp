/*
 * Answers the page's wivo: requests from the cached interface folder.
 */
#include "services/scheme.h"
#include "shell/app.h"

namespace wivo {

std::optional<SchemeResponse> App::startURLSchemeTask(const std::optional<std::string>& url) {
  return schemeAntwort(url, uiOrdner());
}

}  // namespace wivo
