// The window's colour through a transparent page on X11, read off the screen: at launch, after the
// page has loaded, after the page set another colour, after a resize and after a web-process
// restart; with GDK's own choice of GL and with GL forced on GDK by the user.

#include "tests/support/durchsicht.h"

namespace wivo::e2e {
namespace {

struct Umgebung {
  const char* name;
  std::vector<std::string> variablen;
};

void PrintTo(const Umgebung& u, std::ostream* os) { *os << u.name; }

class E2eTransparency : public DurchsichtTest<E2eTest>,
                        public ::testing::WithParamInterface<Umgebung> {
 protected:
  void SetUp() override {
    zusatzUmgebung_ = GetParam().variablen;
    ASSERT_NO_FATAL_FAILURE(DurchsichtTest<E2eTest>::SetUp());
  }

  std::optional<std::vector<std::uint32_t>> farben(const std::vector<Punkt>& punkte) override {
    return bildschirmFarben(punkte);
  }

  std::optional<Geometrie> fenster() override {
    if (hauptfenster_.empty() && !hauptfensterSuchen()) return std::nullopt;
    return hauptGeometrie();
  }

  void groesse(int breite, int hoehe) override {
    xdo({"windowsize", hauptfenster_, std::to_string(breite), std::to_string(hoehe)});
  }
};

TEST_P(E2eTransparency, TheWindowsColourShowsWhereverThePageIsTransparent) {
  allePruefen([&] {
    host_ = hostStarten({});
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(warteBis([&] { return hauptfensterSuchen() || !laeuft(); })) << "no window";
    ASSERT_TRUE(laeuft()) << endeText();
    busNamenMerken();
  });
}

INSTANTIATE_TEST_SUITE_P(Gl, E2eTransparency,
                         ::testing::Values(Umgebung{"GdksOwnChoice", {}},
                                           Umgebung{"GlForcedByTheUser", {"GDK_GL=always"}}),
                         [](const ::testing::TestParamInfo<Umgebung>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace wivo::e2e
