#include "services/navigation.h"

#include <utility>

#include "platform/sandkasten.h"
#include "util/uri.h"

namespace wivo {

bool vonHerkunft(std::string_view url, std::string_view herkunft) {
  if (herkunft.empty() || !url.starts_with(herkunft)) return false;
  url.remove_prefix(herkunft.size());
  return url.empty() || url[0] == '/' || url[0] == '?' || url[0] == '#';
}

NavigationsEntscheidung navigationEntscheiden(const std::optional<std::string>& url,
                                              std::string_view herkunft) {
  if (!url) return {true, false};
  const auto schema = uri::scheme(*url);
  if (schema == "wivo" || vonHerkunft(*url, herkunft)) return {true, false};
  if (schema == "https" || schema == "http" || schema == "mailto") return {false, true};
  return {false, false};
}

bool neuesFensterAnSystem(const std::optional<std::string>& url) {
  if (!url) return false;
  const auto schema = uri::scheme(*url);
  return schema == "https" || schema == "http";
}

bool erlaubnisEntscheiden(PermissionKind art, const std::optional<std::string>& seitenUrl,
                          std::string_view herkunft) {
  switch (art) {
    case PermissionKind::ClipboardRead:
    case PermissionKind::ClipboardWrite:
      return seitenUrl && (uri::scheme(*seitenUrl) == "wivo" || vonHerkunft(*seitenUrl, herkunft));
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

Navigation::Navigation(Desktop& desktop, std::function<WebView*()> web,
                       std::function<void()> seiteVerloren, std::function<void()> sandkastenVersagt)
    : desktop_(desktop),
      web_(std::move(web)),
      seiteVerloren_(std::move(seiteVerloren)),
      sandkastenVersagt_(std::move(sandkastenVersagt)) {}

bool Navigation::navigieren(const std::optional<std::string>& url) {
  const NavigationsEntscheidung n = navigationEntscheiden(url, herkunft_);
  if (n.anSystem) desktop_.openURL(*url);
  return n.erlauben;
}

void Navigation::neuesFenster(const std::optional<std::string>& url) {
  if (neuesFensterAnSystem(url)) desktop_.openURL(*url);
}

void Navigation::prozessBeendet(const WebProcessEnd& ende) {
  // The script that was running there will never finish: the next calls go to the new page.
  if (seiteVerloren_) seiteVerloren_();
  if (nachProzessende(ende.sandboxed, ende.pageHadLoaded) == NachProzessende::SandkastenVersagt) {
    // Once: the alert runs a main loop of its own, in which the view may report the end again.
    if (!std::exchange(versagt_, true) && sandkastenVersagt_) sandkastenVersagt_();
    return;
  }
  if (WebView* web = web_()) web->reload();
}

}  // namespace wivo
