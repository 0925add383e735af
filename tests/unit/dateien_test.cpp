/*
 * Checks how opened file URLs become paths and reach the core as a single "O" line holding a JSON
 * array. The first test covers the URL parsing by itself, the next ones drive the whole
 * application through a harness, and the last ones use the component with a fake core. Paths
 * opened before the core runs are held and go out together in order; later ones go at once and
 * bring the window forward. Names that are not UTF-8 cannot go into that line, so they are
 * reported on the error output instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dateien/dateiurl.h"
#include "dateien/geoeffnete_dateien.h"
#include "tests/support/app_harness.h"
#include "tests/support/fenster_aufbau.h"

namespace wivo::test {
namespace {

TEST(DateiUrl, NamesThatAreNotUtf8AreSetApartInOrder) {
  const DateiPfade d =
      dateiPfade({"file:///a", "https://example.org/b", "file:///c%FF", "file:///d%C3%A4",
                  "file://server/e", "file:///f%ED%A0%80", "file:///g/"});
  // The web URL and the file URL with a host are in neither list, and "/g/" loses its trailing
  // slash.
  EXPECT_EQ(d.pfade, (std::vector<std::string>{"/a", "/d\xC3\xA4", "/g"}));
  // %ED%A0%80 decodes to a surrogate, which UTF-8 forbids although the bytes have the form of a
  // three-byte sequence.
  EXPECT_EQ(d.unlesbar, (std::vector<std::string>{"/c\xFF", "/f\xED\xA0\x80"}));
  EXPECT_FALSE(d.keineDateien());
  EXPECT_TRUE(dateiPfade({"https://example.org/", "mailto:a@b"}).keineDateien());
  // An unreadable name still counts as a file, so a call with nothing else in it is not taken for
  // an empty one.
  EXPECT_FALSE(dateiPfade({"file:///%FF"}).keineDateien());
}

TEST(Dateien, FilesOpenedBeforeTheCoreRunsWait) {
  AppHarness h;
  h.app->applicationOpenURLs({"file:///tmp/eins.txt"});
  h.app->applicationOpenURLs({"file:///tmp/zwei.txt", "https://example.org/"});
  h.app->applicationOpenURLs({"file:///tmp/drei%20c.txt"});
  EXPECT_TRUE(h.sent().empty());
  EXPECT_EQ(h.desktop.activations, 0);
  h.launched();
  EXPECT_EQ(h.sent(),
            std::vector<std::string>{R"(O["/tmp/eins.txt","/tmp/zwei.txt","/tmp/drei c.txt"])"});
}

class OpenedFiles : public ::testing::Test {
 protected:
  // Launches first, then clears what the launch left behind, so that the tests count from zero
  // with a minimized window.
  void SetUp() override {
    h.launched();
    h.sent().clear();
    h.window().minimize();
    h.window().orderFrontCount = 0;
    h.desktop.activations = 0;
  }
  AppHarness h;
};

TEST_F(OpenedFiles, WhileTheCoreRunsFilesGoToItAndTheWindowComesForward) {
  h.app->applicationOpenURLs(
      {"file:///tmp/a%20b.txt", "mailto:x@example.org", "file:///tmp/\"c\""});
  EXPECT_EQ(h.sent(), std::vector<std::string>{R"(O["/tmp/a b.txt","/tmp/\"c\""])"});
  EXPECT_FALSE(h.window().minimized);
  EXPECT_EQ(h.window().orderFrontCount, 1);
  EXPECT_EQ(h.desktop.activations, 1);
}

// Once the core runs, oeffnen({}) does bring the window forward, as the component test below
// shows, so a call without file URLs must not get that far.
TEST_F(OpenedFiles, AnOpenWithoutFilesChangesNothing) {
  h.app->applicationOpenURLs({"https://example.org/", "mailto:x@example.org"});
  h.app->applicationOpenURLs({});
  EXPECT_TRUE(h.sent().empty());
  EXPECT_TRUE(h.window().minimized);
  EXPECT_EQ(h.window().orderFrontCount, 0);
  EXPECT_EQ(h.desktop.activations, 0);
}

TEST_F(OpenedFiles, NamesThatAreNotUtf8AreLeftOutAndTheRestGoesThrough) {
  h.app->applicationOpenURLs({"file:///tmp/a.txt", "file:///tmp/%FF.txt", "file:///tmp/b.txt"});
  EXPECT_EQ(h.sent(), std::vector<std::string>{R"(O["/tmp/a.txt","/tmp/b.txt"])"});
  // The raw string makes \xff four visible characters: the bad byte is written escaped.
  EXPECT_EQ(h.fehlerAusgabe,
            std::vector<std::string>{R"(left out a file whose name is not UTF-8: /tmp/\xff.txt)"});
  h.sent().clear();

  // When every file is left out no line goes, and the window still comes forward.
  h.window().minimize();
  h.app->applicationOpenURLs({"file:///tmp/%FF.txt"});
  EXPECT_TRUE(h.sent().empty());
  EXPECT_FALSE(h.window().minimized);
  // One activation came from the first open, one from this.
  EXPECT_EQ(h.desktop.activations, 2);
}

TEST(Dateien, NamesLeftOutBeforeTheStartDoNotHoldUpTheOthers) {
  AppHarness h;
  h.app->applicationOpenURLs({"file:///tmp/%FF.txt", "file:///tmp/eins.txt"});
  h.launched();
  EXPECT_EQ(h.sent().front(), R"(O["/tmp/eins.txt"])");
  EXPECT_EQ(h.fehlerAusgabe.size(), 1u);
}

TEST_F(OpenedFiles, ReopenRestoresTheWindowWithoutActivating) {
  // The window is restored whichever value the flag has, once per pass, hence the count of 2.
  for (bool sichtbar : {false, true}) {
    h.window().minimize();
    EXPECT_TRUE(h.app->applicationShouldHandleReopen(sichtbar));
    EXPECT_FALSE(h.window().minimized);
  }
  EXPECT_EQ(h.window().orderFrontCount, 2);
  EXPECT_EQ(h.desktop.activations, 0);
}

// The component alone: a fake core and a window control on the fake desktop.
struct DateienAufbau {
  // Members are built in the order of declaration: kern needs geteilt, and dateien needs both kern
  // and the window control.
  FensterAufbau fenster;
  std::shared_ptr<FakeKern::Shared> geteilt = std::make_shared<FakeKern::Shared>();
  FakeKern kern{geteilt};
  GeoeffneteDateien dateien{kern, *fenster.steuerung};
};

TEST(GeoeffneteDateien, FilesWaitForTheCoreAndThenGoAtOnce) {
  DateienAufbau a;
  a.dateien.oeffnen({"/a"});
  // An empty open adds nothing to the waiting paths and does not disturb their order.
  a.dateien.oeffnen({});
  a.dateien.oeffnen({"/b", "/c"});
  a.dateien.wiederGestartet();
  EXPECT_TRUE(a.geteilt->gesendet.empty());
  EXPECT_EQ(a.fenster.window().orderFrontCount, 0) << "nothing comes forward before the start";

  a.dateien.kernLaeuft();
  EXPECT_EQ(a.geteilt->gesendet, std::vector<std::string>{R"(O["/a","/b","/c"])"});

  a.fenster.window().minimize();
  a.dateien.oeffnen({"/d"});
  EXPECT_EQ(a.geteilt->gesendet.back(), R"(O["/d"])");
  EXPECT_FALSE(a.fenster.window().minimized);
  // The count is 1 after "/d", so sending the waiting files in kernLaeuft did not activate the
  // application.
  EXPECT_EQ(a.fenster.desktop.activations, 1);

  a.dateien.oeffnen({});
  EXPECT_EQ(a.geteilt->gesendet.size(), 2u) << "an empty list sends no line";
  EXPECT_EQ(a.fenster.desktop.activations, 2) << "but still brings the window forward";

  a.fenster.window().minimize();
  a.dateien.wiederGestartet();
  EXPECT_FALSE(a.fenster.window().minimized);
  EXPECT_EQ(a.fenster.desktop.activations, 2) << "a second start only shows the window";
}

TEST(GeoeffneteDateien, NoWaitingFilesNoLine) {
  DateienAufbau a;
  a.dateien.kernLaeuft();
  EXPECT_TRUE(a.geteilt->gesendet.empty());
}

}  // namespace
}  // namespace wivo::test
