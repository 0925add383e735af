// The window's colour through a transparent page as a Wayland client of sway, read off the output
// with grim: at launch, after the page has loaded, after the page set another colour, after a
// resize and after a web-process restart.

#include "tests/support/transparency.h"

#include <sstream>

#include "tests/wayland/wayland_harness.h"

namespace wivo::e2e {
namespace {

class WaylandTransparency : public TransparencyTest<WaylandTest> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TransparencyTest<WaylandTest>::SetUp());
    ASSERT_NO_FATAL_FAILURE(startSway({.pending = true}));
  }

  // From one screenshot of the output as PPM.
  std::optional<std::vector<std::uint32_t>> colours(const std::vector<Point>& points) override {
    const auto from = run({"grim", "-t", "ppm", "-"});
    if (from.status != 0) return std::nullopt;
    std::istringstream head(from.text);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    head >> magic >> width >> height >> maximum;
    if (magic != "P6" || maximum != 255) return std::nullopt;
    const std::size_t opening = std::size_t(head.tellg()) + 1;
    std::vector<std::uint32_t> out;
    for (const Point& p : points) {
      if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return std::nullopt;
      const std::size_t i =
          opening + 3 * (std::size_t(p.y) * std::size_t(width) + std::size_t(p.x));
      if (i + 3 > from.text.size()) return std::nullopt;
      const auto* b = reinterpret_cast<const unsigned char*>(from.text.data() + i);
      out.push_back(std::uint32_t(b[0]) << 16 | std::uint32_t(b[1]) << 8 | b[2]);
    }
    return out;
  }

  std::optional<Geometry> window() override { return mainRect(); }

  void groesse(int width, int height) override {
    sway_->msg({"[pid=" + std::to_string(host_) + "]", "resize", "set", std::to_string(width),
                std::to_string(height)});
  }
};

TEST_F(WaylandTransparency, TheWindowsColourShowsWhereverThePageIsTransparent) {
  checkAll([&] {
    host_ = startHost({});
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(waitUntil([&] { return !sway_->windowOf(host_).empty() || !runs(); }))
        << "no window in the compositor's tree";
    ASSERT_TRUE(runs()) << endText();
    rememberBusNames();
  });
}

}  // namespace
}  // namespace wivo::e2e
