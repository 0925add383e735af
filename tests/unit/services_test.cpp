#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sandbox.h"
#include "services/drucken.h"
#include "services/navigation.h"
#include "tests/support/app_harness.h"
#include "tests/support/window_setup.h"

namespace wivo::test {
namespace {

// Printing on a window of the fake desktop, with a view and the virtual clock.
struct PrintSetup {
  WindowSetup window;
  FakeQueue queue;
  std::unique_ptr<WebView> web = window.desktop.createWebView(window.window(), {});
  std::unique_ptr<Drucken> drucken =
      std::make_unique<Drucken>(queue, *window.control, [this] { return web.get(); });
  FakeWebView& view() { return *window.desktop.web; }
};

TEST(Printing, CompletesAtTheFirstLookWithoutASheet) {
  PrintSetup a;
  int done = 0;
  a.drucken->drucken([&] { ++done; });
  ASSERT_EQ(a.view().prints.size(), 1u);
  const PrintSettings& s = a.view().prints[0];
  EXPECT_EQ(s.horizontalPagination, 1);
  EXPECT_EQ(s.verticalPagination, 0);
  EXPECT_FALSE(s.horizontallyCentered);
  EXPECT_FALSE(s.verticallyCentered);
  a.queue.advance(0.59);
  EXPECT_EQ(done, 0);
  a.queue.advance(0.02);
  EXPECT_EQ(done, 1);
  a.queue.advance(5);
  EXPECT_EQ(done, 1);
}

TEST(Printing, WaitsWhileAnyDialogIsAttached) {
  PrintSetup a;
  a.window.window().sheets = 2;  // a file dialog and the print dialog itself
  int done = 0;
  a.drucken->drucken([&] { ++done; });
  a.queue.advance(0.6);
  EXPECT_EQ(done, 0);
  a.window.window().sheets--;  // printing done, the file dialog still open
  a.queue.advance(2.0);
  EXPECT_EQ(done, 0);
  a.window.window().sheets--;
  a.queue.advance(0.39);
  EXPECT_EQ(done, 0);
  a.queue.advance(0.02);
  EXPECT_EQ(done, 1);
}

TEST(Printing, CompletesAtOnceWithoutAViewAndNeverAfterTheComponentIsGone) {
  PrintSetup a;
  a.web.reset();
  int done = 0;
  a.drucken->drucken([&] { ++done; });
  EXPECT_EQ(done, 1);

  PrintSetup b;
  b.drucken->drucken([&] { ++done; });
  b.drucken.reset();
  b.queue.advance(5);
  EXPECT_EQ(done, 1);
}

TEST(Printing, ThePageGetsItsReplyWhenPrintingEnds) {
  AppHarness h;
  h.launched();
  h.app->didReceiveScriptMessage(R"({"m":"fenster.drucken","id":5})");
  EXPECT_TRUE(h.scripts().empty());
  h.queue.advance(0.6);
  EXPECT_EQ(h.scripts(),
            std::vector<std::string>{
                R"(window.wivoEingang && window.wivoEingang({"id":5,"ok":true,"d":null}))"});
}

// The navigation delegate on the fake desktop; `web` is the view it reloads, null for none.
struct NavigationSetup {
  FakeDesktop desktop;
  std::unique_ptr<FakeWebView> web = std::make_unique<FakeWebView>(WebViewSettings{});
  std::vector<std::string> log;
  Navigation navigation{desktop,
                        [this]() -> WebView* {
                          log.push_back("web");
                          return web.get();
                        },
                        [this] { log.push_back("verloren"); },
                        [this] { log.push_back("sandkasten"); }};
};

TEST(Navigation, PolicyAndNewWindowTables) {
  struct Case {
    std::optional<std::string> url;
    bool allow;
    bool navigationOpens;
    bool windowOpens;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true, false, false},
      {"wivo://app/index.html", true, false, false},
      {"wivo://app/sub/x.html?y#z", true, false, false},
      {"https://example.org/", false, true, true},
      {"http://example.org/", false, true, true},
      {"mailto:a@example.org", false, true, false},
      {"about:blank", false, false, false},
      {"data:text/html,hi", false, false, false},
      {"file:///etc/passwd", false, false, false},
      {"javascript:alert(1)", false, false, false},
      {"HTTPS://example.org/", false, false, false},
      {"no-scheme", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    NavigationSetup a;
    a.desktop.openSucceeds = false;  // a link the system refuses changes nothing
    EXPECT_EQ(a.navigation.navigate(c.url), c.allow);
    EXPECT_EQ(a.desktop.openedURIs,
              c.navigationOpens ? std::vector<std::string>{*c.url} : std::vector<std::string>{});
    a.desktop.openedURIs.clear();
    a.navigation.newWindow(c.url);
    EXPECT_EQ(a.desktop.openedURIs,
              c.windowOpens ? std::vector<std::string>{*c.url} : std::vector<std::string>{});
    EXPECT_EQ(a.web->reloads, 0);
  }
}

TEST(Navigation, ADevServersOriginStaysInTheViewAndNothingElseChanges) {
  struct Case {
    std::string url;
    bool allow;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:5173", true, false},
      {"http://127.0.0.1:5173/", true, false},
      {"http://127.0.0.1:5173/sub/x.html?y#z", true, false},
      {"http://127.0.0.1:5173?y", true, false},
      {"wivo://app/index.html", true, false},
      // Another port, host or scheme is another origin; and a longer port or a user part is not
      // this one.
      {"http://127.0.0.1:5174/", false, true},
      {"http://127.0.0.1:51730/", false, true},
      {"http://127.0.0.1:5173@example.org/", false, true},
      {"http://127.0.0.1:5173.example.org/", false, true},
      {"https://127.0.0.1:5173/", false, true},
      {"http://localhost:5173/", false, true},
      {"ws://127.0.0.1:5173/", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    NavigationSetup a;
    a.navigation.setOrigin("http://127.0.0.1:5173");
    EXPECT_EQ(a.navigation.navigate(c.url), c.allow);
    EXPECT_EQ(a.desktop.openedURIs,
              c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{});
  }
  // The clipboard as for the application's own page, on that origin only.
  using K = PermissionKind;
  EXPECT_TRUE(
      permissionAllowed(K::ClipboardRead, "http://127.0.0.1:5173/", "http://127.0.0.1:5173"));
  EXPECT_FALSE(
      permissionAllowed(K::ClipboardRead, "http://127.0.0.1:5174/", "http://127.0.0.1:5173"));
  EXPECT_FALSE(permissionAllowed(K::Camera, "http://127.0.0.1:5173/", "http://127.0.0.1:5173"));
  EXPECT_FALSE(ofOrigin("http://127.0.0.1:5173/", ""));
}

TEST(Navigation, EveryEndOfTheWebProcessLosesThePageThenReloadsIt) {
  NavigationSetup a;
  // Without the sandbox even a process that never loaded the page is started again.
  a.navigation.processEnded({.sandboxed = false, .pageHadLoaded = false});
  a.navigation.processEnded({.sandboxed = true, .pageHadLoaded = true});
  a.navigation.processEnded({.sandboxed = false, .pageHadLoaded = true});
  EXPECT_EQ(a.web->reloads, 3);
  EXPECT_EQ(a.log,
            (std::vector<std::string>{"verloren", "web", "verloren", "web", "verloren", "web"}));
  // Without a view the page is still counted lost, and nothing is reloaded.
  a.web.reset();
  a.navigation.processEnded({});
  EXPECT_EQ(a.log.size(), 8u);
}

// A sandboxed web process that never loaded the page was killed by its sandbox; reloading would
// start the next one into the same failure, for ever.
TEST(Navigation, ASandboxedProcessThatEndsBeforeThePageLoadedIsNotStartedAgain) {
  NavigationSetup a;
  for (int i = 0; i < 3; ++i) a.navigation.processEnded({.sandboxed = true});
  EXPECT_EQ(a.web->reloads, 0);
  EXPECT_EQ(a.log, (std::vector<std::string>{"verloren", "sandkasten", "verloren", "verloren"}));
}

// Through the application: the failure is said once, on the screen, and the app ends.
TEST(Navigation, TheAppSaysTheSandboxFailedAndEnds) {
  AppHarness h;
  h.launched();
  h.app->webContentProcessDidTerminate({.sandboxed = true});
  EXPECT_EQ(h.web().reloads, 0);
  ASSERT_EQ(h.desktop.alerts.size(), 1u);
  EXPECT_NE(h.desktop.alerts[0].find("--no-sandbox"), std::string::npos);
  EXPECT_EQ(h.desktop.terminatedNow, 1);
}

TEST(Sandbox, OnWhereItCanStartOffWithOneLineWhereNot) {
  struct Case {
    bool toggleSwitch;
    bool webkit;
    SandboxProbe probe;
    bool an;
    const char* reason;  // a part of the line on standard error
  };
  const std::vector<Case> cases = {
      {false, false, SandboxProbe::Bereit, true, ""},
      {false, false, SandboxProbe::NoProgram, false, "not installed"},
      {false, false, SandboxProbe::Failed, false, "cannot make its namespaces"},
      // The user's switches count before what the check found.
      {true, false, SandboxProbe::Bereit, false, "--no-sandbox"},
      {false, true, SandboxProbe::Bereit, false, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"},
      {true, true, SandboxProbe::Failed, false, "--no-sandbox"},
  };
  for (const auto& f : cases) {
    const SandboxChoice w = chooseSandbox(f.toggleSwitch, f.webkit, f.probe);
    EXPECT_EQ(w.an, f.an) << f.reason;
    if (f.an) {
      EXPECT_EQ(w.message, "");
    } else {
      EXPECT_NE(w.message.find(f.reason), std::string::npos) << w.message;
      EXPECT_EQ(w.message.find('\n'), std::string::npos);
    }
  }
}

// Through the application: the script that ran in the dead process never finishes, and the
// next interface call still reaches the reloaded page.
TEST(Navigation, AfterTheWebProcessEndedTheNextCallReachesTheReloadedPage) {
  AppHarness h;
  h.launched();
  h.kernObject->says(R"(U{"n":1})");
  h.queue.drain();
  ASSERT_EQ(h.web().scripts.size(), 1u);
  h.app->webContentProcessDidTerminate({.sandboxed = true, .pageHadLoaded = true});
  EXPECT_EQ(h.web().reloads, 1);
  h.web().isOpen.clear();  // the lost script's completion never comes
  h.kernObject->says(R"(U{"n":2})");
  EXPECT_EQ(calls(h.scripts()), (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));
}

TEST(Permissions, OnlyTheClipboardAndOnlyForTheApplicationsOwnPage) {
  using K = PermissionKind;
  const std::optional<std::string> own = "wivo://app/index.html";
  const std::vector<std::optional<std::string>> foreign = {"https://example.org/",
                                                           "http://localhost/",
                                                           "about:blank",
                                                           "file:///tmp/x.html",
                                                           "data:text/html,x",
                                                           "",
                                                           std::nullopt};
  for (K art : {K::ClipboardRead, K::ClipboardWrite}) {
    EXPECT_TRUE(permissionAllowed(art, own)) << int(art);
    for (const auto& url : foreign) {
      EXPECT_FALSE(permissionAllowed(art, url)) << int(art) << " " << url.value_or("(none)");
    }
  }
  for (K art : {K::Geolocation, K::Camera, K::Microphone, K::DisplayCapture, K::Notifications,
                K::DeviceInfo, K::PointerLock, K::MediaKeySystem, K::WebsiteDataAccess, K::Other}) {
    EXPECT_FALSE(permissionAllowed(art, own)) << int(art);
  }

  // The names the page's Permissions API asks about; unknown ones are denied like the rest.
  const std::vector<std::pair<std::string, K>> names = {{"clipboard-read", K::ClipboardRead},
                                                        {"clipboard-write", K::ClipboardWrite},
                                                        {"geolocation", K::Geolocation},
                                                        {"camera", K::Camera},
                                                        {"microphone", K::Microphone},
                                                        {"notifications", K::Notifications},
                                                        {"push", K::Notifications},
                                                        {"display-capture", K::DisplayCapture},
                                                        {"Clipboard-Read", K::Other},
                                                        {"midi", K::Other},
                                                        {"", K::Other}};
  for (const auto& [name, art] : names) EXPECT_EQ(permissionKindFromName(name), art) << name;
}

}  // namespace
}  // namespace wivo::test
