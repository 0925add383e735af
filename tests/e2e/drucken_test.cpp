// Printing from the page through the real print dialog: the page's reply comes once the dialog is
// gone, also when the page's web process died while it was open.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

class E2ePrinting : public E2eTest {
 protected:
  // Asks for printing with this id and waits for the print dialog.
  std::optional<std::string> druckDialog(int id) {
    js("melden({m: 'fenster.drucken', id: " + std::to_string(id) + ", p: {}})");
    return warteAufDialog();
  }
};

TEST_F(E2ePrinting, TheReplyComesWhenTheDialogIsGone) {
  ASSERT_NO_FATAL_FAILURE(starten());

  auto dialog = druckDialog(5);
  ASSERT_TRUE(dialog) << "no print dialog";
  tasten(*dialog, {"Escape"});
  const auto abgebrochen = warteAufAntwort(5);
  ASSERT_TRUE(abgebrochen) << "no reply after the dialog was cancelled";
  EXPECT_TRUE((*abgebrochen)["d"].istNull());

  // The web process dies under a second dialog: the page is loaded again, and the job ends in
  // order when the dialog goes.
  dialog = druckDialog(6);
  ASSERT_TRUE(dialog) << "no second print dialog";
  const auto web = nachkommen(host_, "WebKitWebProces");
  ASSERT_FALSE(web.empty()) << "no web content process found";
  for (pid_t pid : web) ::kill(pid, SIGKILL);
  ASSERT_TRUE(warteBis([&] { return geladen() == 2 || !laeuft(); }))
      << "the page was not loaded again";
  tasten(*dialog, {"Escape"});
  ASSERT_TRUE(warteBis([&] { return sichtbareFenster().size() == 1 || !laeuft(); }));
  EXPECT_TRUE(laeuft()) << endeText();
  EXPECT_TRUE(fensterAufruf("fenster.bereit", 7)) << "the host no longer answers the page";
}

}  // namespace
}  // namespace wivo::e2e
