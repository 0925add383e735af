#include "services/beendigung.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_desktop.h"
#include "tests/support/fake_queue.h"

namespace wivo::test {
namespace {

// The policy alone: a fake core, and the desktop's terminate answered by the policy itself, as
// the application does.
struct Rig : DesktopDelegate {
  FakeDesktop desktop;
  std::shared_ptr<FakeKern::Shared> shared = std::make_shared<FakeKern::Shared>();
  FakeKern kern{shared};
  int asked = 0;
  FakeQueue queue;
  // The probes in the page that have not come back; `seiteThere` false: there is no page.
  std::vector<std::function<void()>> samples;
  int samplesTotal = 0;
  bool seiteThere = true;
  bool english = true;
  Beendigung beendigung{desktop, kern, [this] { ++asked; },
                        HangCheck{queue,
                                  [this](std::function<void()> back) {
                                    if (!seiteThere) return false;
                                    samples.push_back(std::move(back));
                                    ++samplesTotal;
                                    return true;
                                  },
                                  [this] { return english; }}};

  // The page runs what it was given, the probes included.
  void seiteAnswers() {
    auto all = std::move(samples);
    samples.clear();
    for (auto& p : all) p();
  }

  explicit Rig(bool bereit, bool runs) {
    desktop.delegate = this;
    shared->runs = runs;
    if (bereit) beendigung.seiteBereit();
  }

  TerminateReply applicationShouldTerminate() override { return beendigung.shouldBeenden(); }
  void applicationDidFinishLaunching() override {}
  void applicationOpenURLs(const std::vector<std::string>&) override {}
  bool applicationShouldHandleReopen(bool) override { return true; }
  void applicationMustTerminate() override {}
  bool windowShouldClose() override { return beendigung.shouldClose(); }
  void windowWillClose() override {}
  void windowDidResize() override {}
  void windowDidChangeState() override {}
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
  void webContentProcessDidTerminate(const WebProcessEnd&) override {}
  void didReceiveConsoleMessage(std::string_view, std::string_view, long,
                                std::string_view) override {}
  void automationSessionDidEnd() override {}
};

TEST(Beendigung, ThePageDecidesOnlyWhileItIsReadyAndTheCoreRuns) {
  for (const bool bereit : {false, true}) {
    for (const bool runs : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "bereit=" << bereit << " laeuft=" << runs);
      const bool fragen = bereit && runs;
      Rig quit(bereit, runs);
      EXPECT_EQ(quit.beendigung.shouldBeenden(),
                fragen ? TerminateReply::Cancel : TerminateReply::Now);
      EXPECT_EQ(quit.asked, fragen ? 1 : 0);
      EXPECT_EQ(quit.beendigung.decided(), !fragen);

      Rig to(bereit, runs);
      EXPECT_EQ(to.beendigung.shouldClose(), !fragen);
      EXPECT_EQ(to.asked, fragen ? 1 : 0);
      EXPECT_FALSE(to.beendigung.decided()) << "the window's closing decides it";
    }
  }
}

TEST(Beendigung, TheEndGivesUpTheNameBeforeTheQuitLineAndOnlyOnce) {
  Rig a(true, true);
  a.shared->log = &a.desktop.log;
  a.beendigung.beenden();
  EXPECT_TRUE(a.beendigung.decided());
  EXPECT_EQ(a.desktop.log,
            (std::vector<std::string>{"relinquish", "senden:Q", "terminate", "terminated"}));
  EXPECT_EQ(a.asked, 0) << "quitting without asking";

  // Once decided, every later request ends at once and asks nobody.
  EXPECT_EQ(a.beendigung.shouldBeenden(), TerminateReply::Now);
  EXPECT_TRUE(a.beendigung.shouldClose());
  a.beendigung.beenden();
  EXPECT_EQ(a.desktop.relinquished, 1);
  EXPECT_EQ(a.shared->sent, std::vector<std::string>{"Q"});
  EXPECT_EQ(a.asked, 0);
}

// A page that runs its probe before the time is up, however busy, is never interrupted; one that
// does not gets the alert at the time and not before; one that comes back while the alert is
// open has it withdrawn and keeps the question it was asked.
TEST(Beendigung, OnlyAPageThatLeavesItsProbeUnansweredForThreeSecondsGetsTheAlert) {
  struct Case {
    const char* name;
    bool closeIt;         // the request is the window's close, not a quit
    double antwortAfter;  // seconds after the request; < 0: never
    bool alert;           // the alert was shown
    bool withdrawn;       // ... and withdrawn when the page came back
  };
  const std::vector<Case> cases = {
      {"answers at once", false, 0.0, false, false},
      {"busy for two seconds", false, 2.0, false, false},
      {"busy for just under the time", true, 2.9, false, false},
      {"loops for ever", false, -1, true, false},
      {"loops for ever, the window closed", true, -1, true, false},
      {"comes back while the alert is open", false, 4.0, true, true},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.name);
    Rig a(true, true);
    if (f.closeIt) {
      EXPECT_FALSE(a.beendigung.shouldClose());
    } else {
      EXPECT_EQ(a.beendigung.shouldBeenden(), TerminateReply::Cancel);
    }
    EXPECT_EQ(a.asked, 1);
    ASSERT_EQ(a.samples.size(), 1u);
    double when = 0;
    for (const double step : {0.0, 0.5, 1.5, 0.9, 0.2, 1.0, 5.0}) {
      a.queue.advance(step);
      when += step;
      if (f.antwortAfter >= 0 && when >= f.antwortAfter) a.seiteAnswers();
      EXPECT_EQ(a.desktop.fragen.empty(), when < 3.0 || !f.alert) << when;
    }
    EXPECT_EQ(a.desktop.frageOpen(), f.alert && !f.withdrawn);
    EXPECT_EQ(a.desktop.fragen.size(), f.alert ? 1u : 0u);
    // Nothing was decided for the page.
    EXPECT_FALSE(a.beendigung.decided());
    EXPECT_TRUE(a.shared->sent.empty());
    EXPECT_EQ(a.asked, 1);
  }
}

TEST(Beendigung, QuitInTheAlertEndsInOrderAndWaitKeepsTheAppUntilAskedAgain) {
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "English" : "German");
    Rig a(true, true);
    a.english = english;
    a.shared->log = &a.desktop.log;
    a.beendigung.shouldBeenden();
    // Asked again before the time is up: the time runs from the first request, and the probe
    // still out serves for both.
    a.queue.advance(2.0);
    a.beendigung.shouldClose();
    EXPECT_EQ(a.asked, 2);
    a.queue.advance(1.0);
    ASSERT_TRUE(a.desktop.frageOpen());
    const auto& frage = a.desktop.fragen.back();
    EXPECT_EQ(frage.message, english ? "WIVO Note is not responding" : "WIVO Note reagiert nicht");
    EXPECT_NE(frage.informative.find(english ? "the core keeps what it has saved"
                                             : "behält der Kern, was er gespeichert hat"),
              std::string::npos)
        << frage.informative;
    EXPECT_EQ(frage.confirm, english ? "Quit" : "Beenden");
    EXPECT_EQ(frage.decline, english ? "Wait" : "Warten");

    // Waiting changes nothing, and nothing comes back by itself.
    a.desktop.antworten(false);
    a.queue.advance(10.0);
    EXPECT_EQ(a.desktop.fragen.size(), 1u);
    EXPECT_FALSE(a.beendigung.decided());
    EXPECT_TRUE(a.shared->sent.empty());

    // Asked again, the page still silent: the alert again after the time, with no second probe.
    a.beendigung.shouldBeenden();
    EXPECT_EQ(a.asked, 3);
    a.queue.advance(2.9);
    EXPECT_EQ(a.desktop.fragen.size(), 1u);
    a.queue.advance(0.1);
    ASSERT_EQ(a.desktop.fragen.size(), 2u);
    EXPECT_EQ(a.samplesTotal, 1);

    // Quit: the decided end, as when the page agrees.
    a.desktop.log.clear();
    a.desktop.antworten(true);
    EXPECT_TRUE(a.beendigung.decided());
    EXPECT_EQ(a.shared->sent, std::vector<std::string>{"Q"});
    EXPECT_EQ(a.desktop.log,
              (std::vector<std::string>{"relinquish", "senden:Q", "terminate", "terminated"}));
    // The probe coming back at last changes nothing.
    a.seiteAnswers();
    EXPECT_EQ(a.desktop.fragen.size(), 2u);
  }
}

TEST(Beendigung, WithoutAPageToProbeNoAlertIsShown) {
  Rig a(true, true);
  a.seiteThere = false;
  a.beendigung.shouldBeenden();
  a.queue.advance(10.0);
  EXPECT_TRUE(a.desktop.fragen.empty());
  EXPECT_EQ(a.asked, 1);
}

}  // namespace
}  // namespace wivo::test
