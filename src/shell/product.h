#pragma once

#include <string_view>

namespace wivo {

// The product's name: it titles the window, the menu and the alerts, names the data folder, and
// goes to the desktop, which shows it in the menu bar and the about panel. Written only here.
inline constexpr std::string_view kProductName = "WIVO Note";

// The application id (reverse-DNS), under which the one instance runs, is the build's
// (WIVO_APP_ID), since the packaging's desktop entry and metadata carry it too. The entry point
// hands name and id to the desktop (main.cpp).

}  // namespace wivo
