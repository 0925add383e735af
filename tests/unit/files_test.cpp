/*
 * Checks the way from opened file URLs to the line that the core receives. filePfade splits URLs
 * into readable paths and names that are not UTF-8, and drops web, mail and remote-host URLs.
 * OpenedFiles holds paths back until kernLaeuft says that the core runs, then sends them as one O
 * line with a JSON array; later opens go out at once and bring the window forward. The tests drive
 * this through the whole application in AppHarness and again on the component alone in FilesSetup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_urls.h"
#include "files/opened_files.h"
#include "tests/support/app_harness.h"
#include "tests/support/window_setup.h"

namespace wivo::test {
namespace {

TEST(FileUrl, NamesThatAreNotUtf8AreSetApartInOrder) {
  // Seven URLs give three readable and two unreadable paths; the https one and the file URL that
  // names a host are dropped. %C3%A4 decodes to valid UTF-8, while %FF and %ED%A0%80, an encoded
  // surrogate half, do not. The slash at the end of /g/ is cut off.
  const FilePfade d =
      filePfade({"file:///a", "https://example.org/b", "file:///c%FF", "file:///d%C3%A4",
                 "file://server/e", "file:///f%ED%A0%80", "file:///g/"});
  EXPECT_EQ(d.pfade, (std::vector<std::string>{"/a", "/d\xC3\xA4", "/g"}));
  EXPECT_EQ(d.unreadable, (std::vector<std::string>{"/c\xFF", "/f\xED\xA0\x80"}));
  EXPECT_FALSE(d.noFiles());
  EXPECT_TRUE(filePfade({"https://example.org/", "mailto:a@b"}).noFiles());
  // An unreadable name still counts as a file, so this open is not the same as one without files.
  EXPECT_FALSE(filePfade({"file:///%FF"}).noFiles());
}

TEST(Files, FilesOpenedBeforeTheCoreRunsWait) {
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

class OpenedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.launched();
    h.sent().clear();
    // Minimised and with the counters back at zero after the launch, the window shows what the
    // open under test does by itself.
    h.window().minimize();
    h.window().orderFrontCount = 0;
    h.desktop.activations = 0;
  }
  AppHarness h;
};

TEST_F(OpenedFilesTest, WhileTheCoreRunsFilesGoToItAndTheWindowComesForward) {
  h.app->applicationOpenURLs(
      {"file:///tmp/a%20b.txt", "mailto:x@example.org", "file:///tmp/\"c\""});
  // Unescaped quotes in the URL are accepted and become \" in the JSON line.
  EXPECT_EQ(h.sent(), std::vector<std::string>{R"(O["/tmp/a b.txt","/tmp/\"c\""])"});
  EXPECT_FALSE(h.window().minimized);
  EXPECT_EQ(h.window().orderFrontCount, 1);
  EXPECT_EQ(h.desktop.activations, 1);
}

TEST_F(OpenedFilesTest, AnOpenWithoutFilesChangesNothing) {
  h.app->applicationOpenURLs({"https://example.org/", "mailto:x@example.org"});
  h.app->applicationOpenURLs({});
  EXPECT_TRUE(h.sent().empty());
  EXPECT_TRUE(h.window().minimized);
  EXPECT_EQ(h.window().orderFrontCount, 0);
  EXPECT_EQ(h.desktop.activations, 0);
}

TEST_F(OpenedFilesTest, NamesThatAreNotUtf8AreLeftOutAndTheRestGoesThrough) {
  h.app->applicationOpenURLs({"file:///tmp/a.txt", "file:///tmp/%FF.txt", "file:///tmp/b.txt"});
  EXPECT_EQ(h.sent(), std::vector<std::string>{R"(O["/tmp/a.txt","/tmp/b.txt"])"});
  EXPECT_EQ(h.errorOutput,
            std::vector<std::string>{R"(left out a file whose name is not UTF-8: /tmp/\xff.txt)"});
  h.sent().clear();

  // When every file is left out no line goes, and the window still comes forward.
  h.window().minimize();
  h.app->applicationOpenURLs({"file:///tmp/%FF.txt"});
  EXPECT_TRUE(h.sent().empty());
  EXPECT_FALSE(h.window().minimized);
  // One activation from the open above and one from this one, counted from the zero in SetUp.
  EXPECT_EQ(h.desktop.activations, 2);
}

TEST(Files, NamesLeftOutBeforeTheStartDoNotHoldUpTheOthers) {
  AppHarness h;
  h.app->applicationOpenURLs({"file:///tmp/%FF.txt", "file:///tmp/eins.txt"});
  h.launched();
  EXPECT_EQ(h.sent().front(), R"(O["/tmp/eins.txt"])");
  EXPECT_EQ(h.errorOutput.size(), 1u);
}

TEST_F(OpenedFilesTest, ReopenRestoresTheWindowWithoutActivating) {
  for (bool visible : {false, true}) {
    h.window().minimize();
    EXPECT_TRUE(h.app->applicationShouldHandleReopen(visible));
    EXPECT_FALSE(h.window().minimized);
  }
  // One per pass: the visible flag makes no difference.
  EXPECT_EQ(h.window().orderFrontCount, 2);
  EXPECT_EQ(h.desktop.activations, 0);
}

// The component alone: a fake core and a window control on the fake desktop.
struct FilesSetup {
  // files is built from kern and the window control, so both must be declared above it: members
  // are built in this order and destroyed in reverse.
  WindowSetup window;
  std::shared_ptr<FakeKern::Shared> shared = std::make_shared<FakeKern::Shared>();
  FakeKern kern{shared};
  OpenedFiles files{kern, *window.control};
};

TEST(OpenedFiles, FilesWaitForTheCoreAndThenGoAtOnce) {
  FilesSetup a;
  a.files.opened({"/a"});
  a.files.opened({});
  a.files.opened({"/b", "/c"});
  // A second start before kernLaeuft leaves the window alone and sends nothing.
  a.files.againStarted();
  EXPECT_TRUE(a.shared->sent.empty());
  EXPECT_EQ(a.window.window().orderFrontCount, 0) << "nothing comes forward before the start";

  a.files.kernLaeuft();
  EXPECT_EQ(a.shared->sent, std::vector<std::string>{R"(O["/a","/b","/c"])"});

  a.window.window().minimize();
  a.files.opened({"/d"});
  EXPECT_EQ(a.shared->sent.back(), R"(O["/d"])");
  EXPECT_FALSE(a.window.window().minimized);
  EXPECT_EQ(a.window.desktop.activations, 1);

  a.files.opened({});
  EXPECT_EQ(a.shared->sent.size(), 2u) << "an empty list sends no line";
  EXPECT_EQ(a.window.desktop.activations, 2) << "but still brings the window forward";

  a.window.window().minimize();
  a.files.againStarted();
  EXPECT_FALSE(a.window.window().minimized);
  EXPECT_EQ(a.window.desktop.activations, 2) << "a second start only shows the window";
}

TEST(OpenedFiles, NoWaitingFilesNoLine) {
  FilesSetup a;
  a.files.kernLaeuft();
  EXPECT_TRUE(a.shared->sent.empty());
}

}  // namespace
}  // namespace wivo::test
