#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace wivo {

struct Navigation {
  bool erlauben;
  bool anSystem;  // hand the URL to the system's handler
};

// Whether the web view may follow a navigation, and whether the URL goes to the system instead.
Navigation navigationEntscheiden(const std::optional<std::string>& url);

// Requests for a new window never get one; web addresses go to the system's browser.
bool neuesFensterAnSystem(const std::optional<std::string>& url);

// Permissions: the page may read and write the clipboard, as the application's own page on
// `wivo:`; everything else (location, camera, microphone, notifications, ...) no part of the
// application needs, so it is denied.
bool erlaubnisEntscheiden(PermissionKind art, const std::optional<std::string>& seitenUrl);

// The kind a permission has in the page's Permissions API (navigator.permissions.query).
PermissionKind erlaubnisArtVonName(std::string_view name);

}  // namespace wivo
