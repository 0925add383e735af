/*
 * Checks when quitting or closing the window is put to the page and when it goes ahead at once.
 * `Aufbau` wires a `Beendigung` to a fake desktop and a fake core and passes the desktop's
 * questions on to it; the tests call the policy and then read the counter, the decision and the
 * fakes' records.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/beenden.h"
#include "tests/support/fake_desktop.h"

namespace wivo::test {
namespace {

// The policy alone: a fake core, and the desktop's terminate answered by the policy itself, as
// the application does.
struct Aufbau : DesktopDelegate {
  // The order of these members matters: `kern` is built from `geteilt`, and `beendigung` from
  // `desktop` and `kern`, so each has to be declared after what it uses.
  FakeDesktop desktop;
  std::shared_ptr<FakeKern::Shared> geteilt = std::make_shared<FakeKern::Shared>();
  FakeKern kern{geteilt};
  // How often the policy has called back to have the page asked.
  int gefragt = 0;
  Beendigung beendigung{desktop, kern, [this] { ++gefragt; }};

  explicit Aufbau(bool bereit, bool laeuft) {
    desktop.delegate = this;
    geteilt->laeuft = laeuft;
    if (bereit) beendigung.seiteBereit();
  }

  TerminateReply applicationShouldTerminate() override { return beendigung.sollBeenden(); }
  // Apart from `windowShouldClose`, the overrides from here on are fixed answers or empty bodies
  // that make the struct complete; they do not touch the policy.
  void applicationDidFinishLaunching() override {}
  void applicationOpenURLs(const std::vector<std::string>&) override {}
  bool applicationShouldHandleReopen(bool) override { return true; }
  void applicationMustTerminate() override {}
  bool windowShouldClose() override { return beendigung.sollSchliessen(); }
  void windowWillClose() override {}
  void windowDidResize() override {}
  void performMenuAction(MenuAction) override {}
  void didReceiveScriptMessage(std::optional<std::string_view>) override {}
  std::optional<SchemeResponse> startURLSchemeTask(const std::optional<std::string>&) override {
    return std::nullopt;
  }
  bool decidePolicyForNavigation(const std::optional<std::string>&) override { return false; }
  bool decidePermission(PermissionKind, const std::optional<std::string>&) override {
    return false;
  }
  void createWebView(const std::optional<std::string>&) override {}
  void webContentProcessDidTerminate() override {}
  void didReceiveConsoleMessage(std::string_view, std::string_view, long,
                                std::string_view) override {}
  void automationSessionDidEnd() override {}
};

TEST(Beendigung, ThePageDecidesOnlyWhileItIsReadyAndTheCoreRuns) {
  // Of the four combinations only `bereit` and `laeuft` both true has the page asked: the quit is
  // then answered with Cancel, `gefragt` is 1 and nothing is decided yet. The other three answer
  // Now and count as decided.
  for (const bool bereit : {false, true}) {
    for (const bool laeuft : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "bereit=" << bereit << " laeuft=" << laeuft);
      const bool fragen = bereit && laeuft;
      Aufbau quit(bereit, laeuft);
      EXPECT_EQ(quit.beendigung.sollBeenden(),
                fragen ? TerminateReply::Cancel : TerminateReply::Now);
      EXPECT_EQ(quit.gefragt, fragen ? 1 : 0);
      EXPECT_EQ(quit.beendigung.beschlossen(), !fragen);

      // A fresh setup, because the quit above may already have decided the end, and a decided
      // policy lets the window close without asking.
      Aufbau zu(bereit, laeuft);
      EXPECT_EQ(zu.beendigung.sollSchliessen(), !fragen);
      EXPECT_EQ(zu.gefragt, fragen ? 1 : 0);
      EXPECT_FALSE(zu.beendigung.beschlossen()) << "the window's closing decides it";
    }
  }
}

TEST(Beendigung, TheEndGivesUpTheNameBeforeTheQuitLineAndOnlyOnce) {
  Aufbau a(true, true);
  // Core and desktop write to one log, so that the order of their steps can be compared across
  // both.
  a.geteilt->log = &a.desktop.log;
  a.beendigung.beenden();
  EXPECT_TRUE(a.beendigung.beschlossen());
  EXPECT_EQ(a.desktop.log,
            (std::vector<std::string>{"relinquish", "senden:Q", "terminate", "terminated"}));
  EXPECT_EQ(a.gefragt, 0) << "quitting without asking";

  // Once decided, every later request ends at once and asks nobody.
  EXPECT_EQ(a.beendigung.sollBeenden(), TerminateReply::Now);
  EXPECT_TRUE(a.beendigung.sollSchliessen());
  // A second call must leave no trace: the name is still given up once and a single quit line
  // sent.
  a.beendigung.beenden();
  EXPECT_EQ(a.desktop.relinquished, 1);
  EXPECT_EQ(a.geteilt->gesendet, std::vector<std::string>{"Q"});
  EXPECT_EQ(a.gefragt, 0);
}

}  // namespace
}  // namespace wivo::test
