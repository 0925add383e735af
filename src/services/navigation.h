#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace wivo {

struct NavigationsEntscheidung {
  bool erlauben;
  bool anSystem;  // hand the URL to the system's handler
};

// Whether `url` is of the origin `herkunft` ("http://127.0.0.1:5173", as the web view writes it):
// the origin followed by nothing, "/", "?" or "#". Never when `herkunft` is empty.
bool vonHerkunft(std::string_view url, std::string_view herkunft);

// Whether the web view may follow a navigation, and whether the URL goes to the system instead.
// `herkunft`, when not empty, is the origin of a development server the page comes from: its
// addresses stay in the view like the application's own.
NavigationsEntscheidung navigationEntscheiden(const std::optional<std::string>& url,
                                              std::string_view herkunft = {});

// Requests for a new window never get one; web addresses go to the system's browser.
bool neuesFensterAnSystem(const std::optional<std::string>& url);

// Permissions: the page may read and write the clipboard, as the application's own page on
// `wivo:` (or on the development server's origin `herkunft`, when not empty); everything else
// (location, camera, microphone, notifications, ...) no part of the application needs, so it is
// denied.
bool erlaubnisEntscheiden(PermissionKind art, const std::optional<std::string>& seitenUrl,
                          std::string_view herkunft = {});

// The web view's navigation and UI delegate: it keeps the view on the application's own page,
// hands web and mail links to the system, makes no new window, and brings the page back when the
// web process has ended, each time, without a limit, unless the sandbox kept the web process from
// ever loading the page: reloading would then only fail again.
//
// Main thread only.
class Navigation {
 public:
  // `web` gives the web view, or null while there is none. `seiteVerloren` is told that the page
  // went with its process, before the view reloads it; `sandkastenVersagt` in place of the reload
  // when the sandbox failed.
  Navigation(Desktop& desktop, std::function<WebView*()> web, std::function<void()> seiteVerloren,
             std::function<void()> sandkastenVersagt = {});

  // True allows the navigation; a web or mail link goes to the system instead.
  bool navigieren(const std::optional<std::string>& url);
  // The origin of a development server the page comes from; its addresses stay in the view.
  void herkunftSetzen(std::string herkunft) { herkunft_ = std::move(herkunft); }
  const std::string& herkunft() const { return herkunft_; }
  // A request for a new window: none is made; a web address goes to the system's browser.
  void neuesFenster(const std::optional<std::string>& url);
  // The web process has ended: the page is reloaded (see nachProzessende).
  void prozessBeendet(const WebProcessEnd& ende);

 private:
  Desktop& desktop_;
  const std::function<WebView*()> web_;
  const std::function<void()> seiteVerloren_;
  std::string herkunft_;
  const std::function<void()> sandkastenVersagt_;
  bool versagt_ = false;
};

}  // namespace wivo
