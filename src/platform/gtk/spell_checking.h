#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace wivo::gtk {

// Turns spell checking on for `languages` in the context of `view`, not at once but a second
// after the view's page has loaded, or at the first key pressed in the view if that comes sooner.
// The request is the view's and goes with it.
void deferSpellChecking(WebKitWebView* view, WebKitWebContext* context,
                        std::vector<std::string> languages);

}  // namespace wivo::gtk
