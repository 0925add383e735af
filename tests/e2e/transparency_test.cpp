// The window's colour through a transparent page on X11, read off the screen: at launch, after the
// page has loaded, after the page set another colour, after a resize and after a web-process
// restart; with GDK's own choice of GL and with GL forced on GDK by the user.

#include "tests/support/transparency.h"

namespace wivo::e2e {
namespace {

struct Environment {
  const char* name;
  std::vector<std::string> variables;
};

void PrintTo(const Environment& u, std::ostream* os) { *os << u.name; }

class E2eTransparency : public TransparencyTest<E2eTest>,
                        public ::testing::WithParamInterface<Environment> {
 protected:
  void SetUp() override {
    extraEnvironment_ = GetParam().variables;
    ASSERT_NO_FATAL_FAILURE(TransparencyTest<E2eTest>::SetUp());
  }

  std::optional<std::vector<std::uint32_t>> colours(const std::vector<Point>& points) override {
    return screenColours(points);
  }

  std::optional<Geometry> window() override {
    if (mainWindow_.empty() && !searchMainWindow()) return std::nullopt;
    return mainGeometry();
  }

  void groesse(int width, int height) override {
    xdo({"windowsize", mainWindow_, std::to_string(width), std::to_string(height)});
  }
};

TEST_P(E2eTransparency, TheWindowsColourShowsWhereverThePageIsTransparent) {
  checkAll([&] {
    host_ = startHost({});
    ASSERT_GT(host_, 0);
    ASSERT_TRUE(waitUntil([&] { return searchMainWindow() || !runs(); })) << "no window";
    ASSERT_TRUE(runs()) << endText();
    rememberBusNames();
  });
}

INSTANTIATE_TEST_SUITE_P(Gl, E2eTransparency,
                         ::testing::Values(Environment{"GdksOwnChoice", {}},
                                           Environment{"GlForcedByTheUser", {"GDK_GL=always"}}),
                         [](const ::testing::TestParamInfo<Environment>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace wivo::e2e
