// Printing from the page through the real print dialog: the page's reply comes once the dialog is
// gone, also when the page's web process died while it was open.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2ePrinting : public E2eTest {
 protected:
  // Asks for printing with this id and waits for the print dialog.
  std::optional<std::string> printDialog(int id) {
    js("melden({m: 'fenster.drucken', id: " + std::to_string(id) + ", p: {}})");
    return waitForDialog();
  }
};

TEST_F(E2ePrinting, TheReplyComesWhenTheDialogIsGone) {
  ASSERT_NO_FATAL_FAILURE(start());

  auto dialog = printDialog(5);
  ASSERT_TRUE(dialog) << "no print dialog";
  keys(*dialog, {"Escape"});
  const auto cancelled = waitForAntwort(5);
  ASSERT_TRUE(cancelled) << "no reply after the dialog was cancelled";
  EXPECT_TRUE((*cancelled)["d"].isNull());

  // The web process dies under a second dialog: the page is loaded again, and the job ends in
  // order when the dialog goes.
  dialog = printDialog(6);
  ASSERT_TRUE(dialog) << "no second print dialog";
  const auto web = descendants(host_, "WebKitWebProces");
  ASSERT_FALSE(web.empty()) << "no web content process found";
  for (pid_t pid : web) ::kill(pid, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return loaded() == 2 || !runs(); }))
      << "the page was not loaded again";
  keys(*dialog, {"Escape"});
  ASSERT_TRUE(waitUntil([&] { return visibleWindow().size() == 1 || !runs(); }));
  EXPECT_TRUE(runs()) << endText();
  EXPECT_TRUE(fensterAufruf("fenster.bereit", 7)) << "the host no longer answers the page";
}

}  // namespace
}  // namespace wivo::e2e
