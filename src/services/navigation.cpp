/*
 * Decides where a URL may go and what happens when the web process ends. Free functions judge a
 * URL by its scheme and origin without side effects; the class feeds them its stored origin and
 * acts on the verdict through the desktop or the callbacks given at construction. A process end
 * takes a separate path, which leads either to a reload or to the sandbox callback.
 */
#include "services/navigation.h"

#include <utility>

#include "platform/sandbox.h"
#include "util/uri.h"

namespace wivo {

bool ofOrigin(std::string_view url, std::string_view origin) {
  if (origin.empty() || !url.starts_with(origin)) return false;
  url.remove_prefix(origin.size());
  return url.empty() || url[0] == '/' || url[0] == '?' || url[0] == '#';
}

NavigationDecision decideNavigation(const std::optional<std::string>& url,
                                    std::string_view origin) {
  if (!url) return {true, false};
  const auto schema = uri::scheme(*url);
  // Tested before the web schemes, since a development server's own http pages would otherwise go
  // to the system.
  if (schema == "wivo" || ofOrigin(*url, origin)) return {true, false};
  if (schema == "https" || schema == "http" || schema == "mailto") return {false, true};
  return {false, false};
}

bool newWindowAnSystem(const std::optional<std::string>& url) {
  if (!url) return false;
  const auto schema = uri::scheme(*url);
  // Unlike in decideNavigation, mailto is not handed over here.
  return schema == "https" || schema == "http";
}

bool permissionAllowed(PermissionKind art, const std::optional<std::string>& seitenUrl,
                       std::string_view origin) {
  switch (art) {
    case PermissionKind::ClipboardRead:
    case PermissionKind::ClipboardWrite:
      return seitenUrl && (uri::scheme(*seitenUrl) == "wivo" || ofOrigin(*seitenUrl, origin));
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
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about an unhandled new kind.
  return false;
}

Navigation::Navigation(Desktop& desktop, std::function<WebView*()> web,
                       std::function<void()> seiteLost, std::function<void()> sandboxFailed)
    : desktop_(desktop),
      web_(std::move(web)),
      seiteLost_(std::move(seiteLost)),
      sandboxFailed_(std::move(sandboxFailed)) {}

bool Navigation::navigate(const std::optional<std::string>& url) {
  const NavigationDecision n = decideNavigation(url, origin_);
  // anSystem is set only for a URL that is present, so the dereference holds.
  if (n.anSystem) desktop_.openURL(*url);
  return n.allow;
}

void Navigation::newWindow(const std::optional<std::string>& url) {
  if (newWindowAnSystem(url)) desktop_.openURL(*url);
}

void Navigation::processEnded(const WebProcessEnd& endAt) {
  // The script that was running there will never finish: the next calls go to the new page.
  if (seiteLost_) seiteLost_();
  if (afterProcessEnd(endAt.sandboxed, endAt.pageHadLoaded) == AfterProcessEnd::SandboxFailed) {
    // Once: the alert runs a main loop of its own, in which the view may report the end again.
    if (!std::exchange(failed_, true) && sandboxFailed_) sandboxFailed_();
    return;
  }
  // Fetched only now, after seiteLost_ has run, and null when there is no view to reload.
  if (WebView* web = web_()) web->reload();
}

}  // namespace wivo
