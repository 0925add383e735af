// The window's colour through a transparent page as a Wayland client of sway, read off the output
// with grim: at launch, after the page has loaded, after the page set another colour, after a
// resize and after a web-process restart.

#include "tests/support/durchsicht.h"

#include <sstream>

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

class WaylandTransparency : public DurchsichtTest<WaylandTest> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DurchsichtTest<WaylandTest>::SetUp());
    ASSERT_NO_FATAL_FAILURE(swayStarten({.schwebend = true}));
  }

  // From one screenshot of the output as PPM.
  std::optional<std::vector<std::uint32_t>> farben(const std::vector<Punkt>& punkte) override {
    const auto aus = ausfuehren({"grim", "-t", "ppm", "-"});
    if (aus.status != 0) return std::nullopt;
    std::istringstream kopf(aus.text);
    std::string magie;
    int breite = 0;
    int hoehe = 0;
    int maximum = 0;
    kopf >> magie >> breite >> hoehe >> maximum;
    if (magie != "P6" || maximum != 255) return std::nullopt;
    const std::size_t anfang = std::size_t(kopf.tellg()) + 1;
    std::vector<std::uint32_t> out;
    for (const Punkt& p : punkte) {
      if (p.x < 0 || p.y < 0 || p.x >= breite || p.y >= hoehe) return std::nullopt;
      const std::size_t i =
          anfang + 3 * (std::size_t(p.y) * std::size_t(breite) + std::size_t(p.x));
      if (i + 3 > aus.text.size()) return std::nullopt;
      const auto* b = reinterpret_cast<const unsigned char*>(aus.text.data() + i);
      out.push_back(std::uint32_t(b[0]) << 16 | std::uint32_t(b[1]) << 8 | b[2]);
    }
    return out;
  }

  std::optional<Geometrie> fenster() override { return hauptRechteck(); }

  void groesse(int breite, int hoehe) override {
    sway_->msg({"[pid=" + std::to_string(host_) + "]", "resize", "set", std::to_string(breite),
                std::to_string(hoehe)});
  }
};

TEST_F(WaylandTransparency, TheWindowsColourShowsWhereverThePageIsTransparent) {
  allePruefen([&] {
    host_ = hostStarten({});
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(warteBis([&] { return !sway_->fensterVon(host_).empty() || !laeuft(); }))
        << "no window in the compositor's tree";
    ASSERT_TRUE(laeuft()) << endeText();
    busNamenMerken();
  });
}

}  // namespace
}  // namespace wivo::e2e
