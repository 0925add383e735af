#include "services/navigation.h"

#include "shell/app.h"
#include "util/uri.h"

namespace wivo {

Navigation navigationEntscheiden(const std::optional<std::string>& url) {
  if (!url) return {true, false};
  const auto schema = uri::scheme(*url);
  if (schema == "wivo") return {true, false};
  if (schema == "https" || schema == "http" || schema == "mailto") return {false, true};
  return {false, false};
}

bool neuesFensterAnSystem(const std::optional<std::string>& url) {
  if (!url) return false;
  const auto schema = uri::scheme(*url);
  return schema == "https" || schema == "http";
}

bool App::decidePolicyForNavigation(const std::optional<std::string>& url) {
  const Navigation n = navigationEntscheiden(url);
  if (n.anSystem) desktop().openURL(*url);
  return n.erlauben;
}

bool erlaubnisEntscheiden(PermissionKind art, const std::optional<std::string>& seitenUrl) {
  switch (art) {
    case PermissionKind::ClipboardRead:
    case PermissionKind::ClipboardWrite:
      return seitenUrl && uri::scheme(*seitenUrl) == "wivo";
    case PermissionKind::Geolocation:
    case PermissionKind::Camera:
    case PermissionKind::Microphone:
    case PermissionKind::DisplayCapture:
    case PermissionKind::Notifications:
    case PermissionKind::DeviceInfo:
    case PermissionKind::PointerLock:
    case PermissionKind::MediaKeySystem:
    case PermissionKind::WebsiteDataAccess:
    case PermissionKind::Other:
      return false;
  }
  return false;
}

PermissionKind erlaubnisArtVonName(std::string_view name) {
  static constexpr std::pair<std::string_view, PermissionKind> kNamen[] = {
      {"clipboard-read", PermissionKind::ClipboardRead},
      {"clipboard-write", PermissionKind::ClipboardWrite},
      {"geolocation", PermissionKind::Geolocation},
      {"camera", PermissionKind::Camera},
      {"microphone", PermissionKind::Microphone},
      {"display-capture", PermissionKind::DisplayCapture},
      {"notifications", PermissionKind::Notifications},
      {"push", PermissionKind::Notifications},
      {"pointer-lock", PermissionKind::PointerLock},
      {"storage-access", PermissionKind::WebsiteDataAccess},
  };
  for (const auto& [n, art] : kNamen) {
    if (n == name) return art;
  }
  return PermissionKind::Other;
}

bool App::decidePermission(PermissionKind kind, const std::optional<std::string>& pageUrl) {
  return erlaubnisEntscheiden(kind, pageUrl);
}

void App::createWebView(const std::optional<std::string>& url) {
  if (neuesFensterAnSystem(url)) desktop().openURL(*url);
}

void App::webContentProcessDidTerminate() {
  seiteVerloren();
  if (web) web->reload();
}

}  // namespace wivo
