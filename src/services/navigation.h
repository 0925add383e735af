#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace wivo {

struct NavigationDecision {
  bool allow;
  bool anSystem;  // hand the URL to the system's handler
};

// Whether `url` is of the origin `origin` ("http://127.0.0.1:5173", as the web view writes it):
// the origin followed by nothing, "/", "?" or "#". Never when `origin` is empty.
bool ofOrigin(std::string_view url, std::string_view origin);

// Whether the web view may follow a navigation, and whether the URL goes to the system instead.
// `origin`, when not empty, is the origin of a development server the page comes from: its
// addresses stay in the view like the application's own.
NavigationDecision decideNavigation(const std::optional<std::string>& url,
                                    std::string_view origin = {});

// Requests for a new window never get one; web addresses go to the system's browser.
bool newWindowAnSystem(const std::optional<std::string>& url);

// Permissions: the page may read and write the clipboard, as the application's own page on
// `wivo:` (or on the development server's origin `origin`, when not empty); everything else
// (location, camera, microphone, notifications, ...) no part of the application needs, so it is
// denied.
bool permissionAllowed(PermissionKind art, const std::optional<std::string>& seitenUrl,
                       std::string_view origin = {});

// The web view's navigation and UI delegate: it keeps the view on the application's own page,
// hands web and mail links to the system, makes no new window, and brings the page back when the
// web process has ended, each time, without a limit, unless the sandbox kept the web process from
// ever loading the page: reloading would then only fail again.
//
// Main thread only.
class Navigation {
 public:
  // `web` gives the web view, or null while there is none. `seiteLost` is told that the page
  // went with its process, before the view reloads it; `sandboxFailed` in place of the reload
  // when the sandbox failed.
  Navigation(Desktop& desktop, std::function<WebView*()> web, std::function<void()> seiteLost,
             std::function<void()> sandboxFailed = {});

  // True allows the navigation; a web or mail link goes to the system instead.
  bool navigate(const std::optional<std::string>& url);
  // The origin of a development server the page comes from; its addresses stay in the view.
  void setOrigin(std::string origin) { origin_ = std::move(origin); }
  const std::string& origin() const { return origin_; }
  // A request for a new window: none is made; a web address goes to the system's browser.
  void newWindow(const std::optional<std::string>& url);
  // The web process has ended: the page is reloaded (see afterProcessEnd).
  void processEnded(const WebProcessEnd& endAt);

 private:
  Desktop& desktop_;
  const std::function<WebView*()> web_;
  const std::function<void()> seiteLost_;
  std::string origin_;
  const std::function<void()> sandboxFailed_;
  bool failed_ = false;
};

}  // namespace wivo
