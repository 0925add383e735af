// The page at a fractional output scale: drawn at or above the output's density by the Wayland
// client and so sharp, where through XWayland it is drawn at scale 1 and magnified. Measured on
// screenshots of the same text by the width of its edges, not against a reference picture.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

// A screenshot as grey values, from grim's PPM.
struct Bild {
  int breite = 0;
  int hoehe = 0;
  std::vector<double> grau;
};

std::optional<Bild> bildschirmfoto() {
  const auto aus = ausfuehren({"grim", "-t", "ppm", "-"});
  if (aus.status != 0) return std::nullopt;
  std::istringstream kopf(aus.text);
  std::string magie;
  int maximum = 0;
  Bild bild;
  kopf >> magie >> bild.breite >> bild.hoehe >> maximum;
  if (magie != "P6" || maximum != 255 || bild.breite <= 0 || bild.hoehe <= 0) return std::nullopt;
  const std::size_t anfang = std::size_t(kopf.tellg()) + 1;
  const std::size_t pixel = std::size_t(bild.breite) * std::size_t(bild.hoehe);
  if (aus.text.size() < anfang + 3 * pixel) return std::nullopt;
  bild.grau.resize(pixel);
  for (std::size_t i = 0; i < pixel; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(aus.text.data() + anfang + 3 * i);
    bild.grau[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
  return bild;
}

// How wide the text's edges are: the pixels between ink and paper (grey) for each pixel of ink
// (near black). Sharp text goes from black to white within a pixel or two; magnified text has a
// band of grey around every stroke. The amount of text does not change it.
double kantenBreite(const Bild& bild) {
  double grau = 0;
  double tinte = 0;
  for (double g : bild.grau) {
    if (g <= 40) {
      ++tinte;
    } else if (g < 215) {
      ++grau;
    }
  }
  return tinte > 0 ? grau / tinte : 0;
}

class WaylandSchaerfe : public WaylandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(swayStarten({.scale = 1.5}));
  }

  // Black text on white filling the window, and once it is drawn, a screenshot of the output
  // with the page's measure.
  void textZeigen(std::optional<Json>& mass, std::optional<Bild>& bild) {
    js("document.documentElement.style.background = '#fff';"
       "document.body.style.background = '#fff';"
       "document.body.innerHTML = '<p style=\"margin: 40px; font: 28px sans-serif; color: #000\">"
       "Schärfe bei anderthalbfacher Größe: WIVO Note 0123456789</p>'.repeat(8);");
    mass = seitenMass();
    ASSERT_TRUE(mass);
    ASSERT_TRUE(warteAufRuhe(host_)) << "the host did not come to rest";
    bild = bildschirmfoto();
    ASSERT_TRUE(bild) << "grim took no screenshot";
  }

  void hostBeenden() {
    ::kill(-host_, SIGKILL);
    ::waitpid(host_, nullptr, 0);
    vorNeuemStart();
  }
};

TEST_F(WaylandSchaerfe, AtScaleOneAndAHalfTheNativeWindowIsSharperThanThroughXWayland) {
  const std::string xDisplay = sway_->xDisplay();
  ASSERT_FALSE(xDisplay.empty()) << "sway started no XWayland";

  std::optional<Json> nativMass;
  std::optional<Bild> nativ;
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  ASSERT_NO_FATAL_FAILURE(textZeigen(nativMass, nativ));
  // CSS pixels are the output's logical pixels; the page is drawn at least at its density.
  EXPECT_EQ((*nativMass)["w"].zahl(), 1280);
  EXPECT_GE((*nativMass)["dpr"].zahl().value_or(0), 1.5);
  ASSERT_NO_FATAL_FAILURE(hostBeenden());

  backend_ = "x11";
  xDisplay_ = xDisplay;
  std::optional<Json> xMass;
  std::optional<Bild> x;
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  ASSERT_EQ(hauptknoten().value_or(Json())["shell"].text(), "xwayland");
  ASSERT_NO_FATAL_FAILURE(textZeigen(xMass, x));
  EXPECT_EQ((*xMass)["dpr"].zahl(), 1) << "XWayland's window was not drawn at scale 1";

  ASSERT_EQ(nativ->breite, x->breite);
  const double nativBreite = kantenBreite(*nativ);
  const double xBreite = kantenBreite(*x);
  std::cout << "grey pixels per ink pixel: native " << nativBreite << ", XWayland " << xBreite
            << "\n";
  EXPECT_GT(nativBreite, 0);
  EXPECT_LT(nativBreite, 0.7 * xBreite) << "the native window's text is not sharper";
}

class WaylandDoppelt : public WaylandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(swayStarten({.scale = 2}));
  }
};

TEST_F(WaylandDoppelt, AtScaleTwoThePageHasTwoDevicePixelsToEachCssPixel) {
  ASSERT_NO_FATAL_FAILURE(waylandStarten());
  const auto mass = seitenMass();
  ASSERT_TRUE(mass);
  // The 1920 × 1080 output is 960 × 540 points, and the page's CSS pixels are those points.
  EXPECT_EQ((*mass)["w"].zahl(), 960);
  EXPECT_EQ((*mass)["h"].zahl(), 540);
  EXPECT_EQ((*mass)["dpr"].zahl(), 2);
}

}  // namespace
}  // namespace wivo::e2e
