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
struct Aufbau : DesktopDelegate {
  FakeDesktop desktop;
  std::shared_ptr<FakeKern::Shared> geteilt = std::make_shared<FakeKern::Shared>();
  FakeKern kern{geteilt};
  int gefragt = 0;
  FakeQueue queue;
  // The probes in the page that have not come back; `seiteDa` false: there is no page.
  std::vector<std::function<void()>> proben;
  int probenGesamt = 0;
  bool seiteDa = true;
  bool englisch = true;
  Beendigung beendigung{desktop, kern, [this] { ++gefragt; },
                        Haengepruefung{queue,
                                       [this](std::function<void()> zurueck) {
                                         if (!seiteDa) return false;
                                         proben.push_back(std::move(zurueck));
                                         ++probenGesamt;
                                         return true;
                                       },
                                       [this] { return englisch; }}};

  // The page runs what it was given, the probes included.
  void seiteAntwortet() {
    auto alle = std::move(proben);
    proben.clear();
    for (auto& p : alle) p();
  }

  explicit Aufbau(bool bereit, bool laeuft) {
    desktop.delegate = this;
    geteilt->laeuft = laeuft;
    if (bereit) beendigung.seiteBereit();
  }

  TerminateReply applicationShouldTerminate() override { return beendigung.sollBeenden(); }
  void applicationDidFinishLaunching() override {}
  void applicationOpenURLs(const std::vector<std::string>&) override {}
  bool applicationShouldHandleReopen(bool) override { return true; }
  void applicationMustTerminate() override {}
  bool windowShouldClose() override { return beendigung.sollSchliessen(); }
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
    for (const bool laeuft : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "bereit=" << bereit << " laeuft=" << laeuft);
      const bool fragen = bereit && laeuft;
      Aufbau quit(bereit, laeuft);
      EXPECT_EQ(quit.beendigung.sollBeenden(),
                fragen ? TerminateReply::Cancel : TerminateReply::Now);
      EXPECT_EQ(quit.gefragt, fragen ? 1 : 0);
      EXPECT_EQ(quit.beendigung.beschlossen(), !fragen);

      Aufbau zu(bereit, laeuft);
      EXPECT_EQ(zu.beendigung.sollSchliessen(), !fragen);
      EXPECT_EQ(zu.gefragt, fragen ? 1 : 0);
      EXPECT_FALSE(zu.beendigung.beschlossen()) << "the window's closing decides it";
    }
  }
}

TEST(Beendigung, TheEndGivesUpTheNameBeforeTheQuitLineAndOnlyOnce) {
  Aufbau a(true, true);
  a.geteilt->log = &a.desktop.log;
  a.beendigung.beenden();
  EXPECT_TRUE(a.beendigung.beschlossen());
  EXPECT_EQ(a.desktop.log,
            (std::vector<std::string>{"relinquish", "senden:Q", "terminate", "terminated"}));
  EXPECT_EQ(a.gefragt, 0) << "quitting without asking";

  // Once decided, every later request ends at once and asks nobody.
  EXPECT_EQ(a.beendigung.sollBeenden(), TerminateReply::Now);
  EXPECT_TRUE(a.beendigung.sollSchliessen());
  a.beendigung.beenden();
  EXPECT_EQ(a.desktop.relinquished, 1);
  EXPECT_EQ(a.geteilt->gesendet, std::vector<std::string>{"Q"});
  EXPECT_EQ(a.gefragt, 0);
}

// A page that runs its probe before the time is up, however busy, is never interrupted; one that
// does not gets the alert at the time and not before; one that comes back while the alert is
// open has it withdrawn and keeps the question it was asked.
TEST(Beendigung, OnlyAPageThatLeavesItsProbeUnansweredForThreeSecondsGetsTheAlert) {
  struct Fall {
    const char* name;
    bool schliessen;      // the request is the window's close, not a quit
    double antwortNach;   // seconds after the request; < 0: never
    bool alert;           // the alert was shown
    bool zurueckgezogen;  // ... and withdrawn when the page came back
  };
  const std::vector<Fall> faelle = {
      {"answers at once", false, 0.0, false, false},
      {"busy for two seconds", false, 2.0, false, false},
      {"busy for just under the time", true, 2.9, false, false},
      {"loops for ever", false, -1, true, false},
      {"loops for ever, the window closed", true, -1, true, false},
      {"comes back while the alert is open", false, 4.0, true, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Aufbau a(true, true);
    if (f.schliessen) {
      EXPECT_FALSE(a.beendigung.sollSchliessen());
    } else {
      EXPECT_EQ(a.beendigung.sollBeenden(), TerminateReply::Cancel);
    }
    EXPECT_EQ(a.gefragt, 1);
    ASSERT_EQ(a.proben.size(), 1u);
    double zeit = 0;
    for (const double schritt : {0.0, 0.5, 1.5, 0.9, 0.2, 1.0, 5.0}) {
      a.queue.advance(schritt);
      zeit += schritt;
      if (f.antwortNach >= 0 && zeit >= f.antwortNach) a.seiteAntwortet();
      EXPECT_EQ(a.desktop.fragen.empty(), zeit < 3.0 || !f.alert) << zeit;
    }
    EXPECT_EQ(a.desktop.frageOffen(), f.alert && !f.zurueckgezogen);
    EXPECT_EQ(a.desktop.fragen.size(), f.alert ? 1u : 0u);
    // Nothing was decided for the page.
    EXPECT_FALSE(a.beendigung.beschlossen());
    EXPECT_TRUE(a.geteilt->gesendet.empty());
    EXPECT_EQ(a.gefragt, 1);
  }
}

TEST(Beendigung, QuitInTheAlertEndsInOrderAndWaitKeepsTheAppUntilAskedAgain) {
  for (const bool englisch : {true, false}) {
    SCOPED_TRACE(englisch ? "English" : "German");
    Aufbau a(true, true);
    a.englisch = englisch;
    a.geteilt->log = &a.desktop.log;
    a.beendigung.sollBeenden();
    // Asked again before the time is up: the time runs from the first request, and the probe
    // still out serves for both.
    a.queue.advance(2.0);
    a.beendigung.sollSchliessen();
    EXPECT_EQ(a.gefragt, 2);
    a.queue.advance(1.0);
    ASSERT_TRUE(a.desktop.frageOffen());
    const auto& frage = a.desktop.fragen.back();
    EXPECT_EQ(frage.message, englisch ? "WIVO Note is not responding" : "WIVO Note reagiert nicht");
    EXPECT_NE(frage.informative.find(englisch ? "the core keeps what it has saved"
                                              : "behält der Kern, was er gespeichert hat"),
              std::string::npos)
        << frage.informative;
    EXPECT_EQ(frage.confirm, englisch ? "Quit" : "Beenden");
    EXPECT_EQ(frage.decline, englisch ? "Wait" : "Warten");

    // Waiting changes nothing, and nothing comes back by itself.
    a.desktop.antworten(false);
    a.queue.advance(10.0);
    EXPECT_EQ(a.desktop.fragen.size(), 1u);
    EXPECT_FALSE(a.beendigung.beschlossen());
    EXPECT_TRUE(a.geteilt->gesendet.empty());

    // Asked again, the page still silent: the alert again after the time, with no second probe.
    a.beendigung.sollBeenden();
    EXPECT_EQ(a.gefragt, 3);
    a.queue.advance(2.9);
    EXPECT_EQ(a.desktop.fragen.size(), 1u);
    a.queue.advance(0.1);
    ASSERT_EQ(a.desktop.fragen.size(), 2u);
    EXPECT_EQ(a.probenGesamt, 1);

    // Quit: the decided end, as when the page agrees.
    a.desktop.log.clear();
    a.desktop.antworten(true);
    EXPECT_TRUE(a.beendigung.beschlossen());
    EXPECT_EQ(a.geteilt->gesendet, std::vector<std::string>{"Q"});
    EXPECT_EQ(a.desktop.log,
              (std::vector<std::string>{"relinquish", "senden:Q", "terminate", "terminated"}));
    // The probe coming back at last changes nothing.
    a.seiteAntwortet();
    EXPECT_EQ(a.desktop.fragen.size(), 2u);
  }
}

TEST(Beendigung, WithoutAPageToProbeNoAlertIsShown) {
  Aufbau a(true, true);
  a.seiteDa = false;
  a.beendigung.sollBeenden();
  a.queue.advance(10.0);
  EXPECT_TRUE(a.desktop.fragen.empty());
  EXPECT_EQ(a.gefragt, 1);
}

}  // namespace
}  // namespace wivo::test
