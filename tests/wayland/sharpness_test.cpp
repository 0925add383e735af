// The page at a fractional output scale: drawn at or above the output's density by the Wayland
// client and so sharp, where through XWayland it is drawn at scale 1 and magnified. Measured on
// screenshots of the same text by the width of its edges, not against a reference picture.

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

// A screenshot as grey values, from grim's PPM.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<double> grey;
};

std::optional<Image> screenshot() {
  const auto from = run({"grim", "-t", "ppm", "-"});
  if (from.status != 0) return std::nullopt;
  std::istringstream head(from.text);
  std::string magic;
  int maximum = 0;
  Image image;
  head >> magic >> image.width >> image.height >> maximum;
  if (magic != "P6" || maximum != 255 || image.width <= 0 || image.height <= 0) return std::nullopt;
  const std::size_t opening = std::size_t(head.tellg()) + 1;
  const std::size_t pixel = std::size_t(image.width) * std::size_t(image.height);
  if (from.text.size() < opening + 3 * pixel) return std::nullopt;
  image.grey.resize(pixel);
  for (std::size_t i = 0; i < pixel; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(from.text.data() + opening + 3 * i);
    image.grey[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
  return image;
}

// How wide the text's edges are: the pixels between ink and paper (grey) for each pixel of ink
// (near black). Sharp text goes from black to white within a pixel or two; magnified text has a
// band of grey around every stroke. The amount of text does not change it.
double edgesWidth(const Image& image) {
  double grey = 0;
  double ink = 0;
  for (double g : image.grey) {
    if (g <= 40) {
      ++ink;
    } else if (g < 215) {
      ++grey;
    }
  }
  return ink > 0 ? grey / ink : 0;
}

class WaylandSharpness : public WaylandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(startSway({.scale = 1.5}));
  }

  // Black text on white filling the window, and once it is drawn, a screenshot of the output
  // with the page's measure.
  void showText(std::optional<Json>& mass, std::optional<Image>& image) {
    js("document.documentElement.style.background = '#fff';"
       "document.body.style.background = '#fff';"
       "document.body.innerHTML = '<p style=\"margin: 40px; font: 28px sans-serif; color: #000\">"
       "Schärfe bei anderthalbfacher Größe: WIVO Note 0123456789</p>'.repeat(8);");
    mass = seitenMass();
    ASSERT_TRUE(mass);
    ASSERT_TRUE(waitForQuiet(host_)) << "the host did not come to rest";
    image = screenshot();
    ASSERT_TRUE(image) << "grim took no screenshot";
  }

  void hostBeenden() {
    ::kill(-host_, SIGKILL);
    ::waitpid(host_, nullptr, 0);
    beforeNewStart();
  }
};

TEST_F(WaylandSharpness, AtScaleOneAndAHalfTheNativeWindowIsSharperThanThroughXWayland) {
  const std::string xDisplay = sway_->xDisplay();
  ASSERT_FALSE(xDisplay.empty()) << "sway started no XWayland";

  std::optional<Json> nativeMass;
  std::optional<Image> native;
  ASSERT_NO_FATAL_FAILURE(startWayland());
  ASSERT_NO_FATAL_FAILURE(showText(nativeMass, native));
  // CSS pixels are the output's logical pixels; the page is drawn at least at its density.
  EXPECT_EQ((*nativeMass)["w"].number(), 1280);
  EXPECT_GE((*nativeMass)["dpr"].number().value_or(0), 1.5);
  ASSERT_NO_FATAL_FAILURE(hostBeenden());

  backend_ = "x11";
  xDisplay_ = xDisplay;
  std::optional<Json> xMass;
  std::optional<Image> x;
  ASSERT_NO_FATAL_FAILURE(startWayland());
  ASSERT_EQ(mainNode().value_or(Json())["shell"].text(), "xwayland");
  ASSERT_NO_FATAL_FAILURE(showText(xMass, x));
  EXPECT_EQ((*xMass)["dpr"].number(), 1) << "XWayland's window was not drawn at scale 1";

  ASSERT_EQ(native->width, x->width);
  const double nativeWidth = edgesWidth(*native);
  const double xWidth = edgesWidth(*x);
  std::cout << "grey pixels per ink pixel: native " << nativeWidth << ", XWayland " << xWidth
            << "\n";
  EXPECT_GT(nativeWidth, 0);
  EXPECT_LT(nativeWidth, 0.7 * xWidth) << "the native window's text is not sharper";
}

class WaylandTwice : public WaylandTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WaylandTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(startSway({.scale = 2}));
  }
};

TEST_F(WaylandTwice, AtScaleTwoThePageHasTwoDevicePixelsToEachCssPixel) {
  ASSERT_NO_FATAL_FAILURE(startWayland());
  const auto mass = seitenMass();
  ASSERT_TRUE(mass);
  // The 1920 × 1080 output is 960 × 540 points, and the page's CSS pixels are those points.
  EXPECT_EQ((*mass)["w"].number(), 960);
  EXPECT_EQ((*mass)["h"].number(), 540);
  EXPECT_EQ((*mass)["dpr"].number(), 2);
}

}  // namespace
}  // namespace wivo::e2e
