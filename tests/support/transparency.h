#pragma once

// The window's colour through a transparent page, read off the screen: the end-to-end page with
// its background taken away, and the situations in which the colour must show, in turn in one run
// of the host. The X11 and the Wayland suites supply how the screen is read, where the window is
// and how it is resized.

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {

// The colour of the settings file, and the one the page sets later.
inline constexpr std::uint32_t kHgFarbe = 0x3366cc;
inline constexpr std::uint32_t kSeitenFarbe = 0xcc6633;
// The link that the end-to-end page paints at its top left corner (#a33).
inline constexpr std::uint32_t kLinkFarbe = 0xaa3333;

inline std::string hex(std::uint32_t farbe) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", unsigned(farbe & 0xffffff));
  return text;
}

template <class Base>
class TransparencyTest : public Base {
 protected:
  // The colours that the screen shows at these points, from one picture.
  virtual std::optional<std::vector<std::uint32_t>> colours(const std::vector<Point>& points) = 0;
  // The main window on the screen, in the screen's pixels; nothing before it is shown.
  virtual std::optional<Geometry> window() = 0;
  // Asks for the main window to take this size.
  virtual void groesse(int width, int height) = 0;

  // The page without a background of its own, whose first script keeps it from painting for a
  // while at every load, so that the window shows only its own colour as the page loads.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Base::SetUp());
    if (this->HasFatalFailure()) return;
    const fs::path seite = this->package_ / "ui" / "index.html";
    std::string text = readFile(seite);
    for (auto [alt, fresh] :
         {std::pair<std::string, std::string>{"background: #123;", "background: transparent;"},
          {"<head>",
           "<head>\n<script>for (const t = Date.now(); Date.now() - t < 1500;) {}</script>"}}) {
      const auto i = text.find(alt);
      ASSERT_NE(i, std::string::npos) << alt;
      text.replace(i, alt.size(), fresh);
    }
    writeFile(seite, text);
    writeFile(this->data_ / "einstellungen.json", R"({"hgFarbe":")" + hex(kHgFarbe) + R"("})");
  }

  // Points of the window where the page leaves it transparent: its middle and two more away from
  // the page's link and picture, the one near the lower right corner in what a larger size adds.
  std::vector<Point> transparent(const Geometry& g) const {
    return {{g.x + g.width / 2, g.y + g.height / 2},
            {g.x + g.width / 4, g.y + g.height * 3 / 4},
            {g.x + g.width - 60, g.y + g.height - 60}};
  }

  // Waits until the screen shows `farbe` wherever the page is transparent and the page's link
  // where it lies; gives what it saw last when it does not.
  std::string waitForFarbe(std::uint32_t farbe) {
    std::string seen = "no picture of the screen";
    const bool ok = waitUntil(
        [&] {
          const auto g = window();
          if (!g) return false;
          auto points = transparent(*g);
          points.push_back({g->x + 100, g->y + 50});
          const auto f = colours(points);
          if (!f) return false;
          seen.clear();
          bool all = true;
          for (std::size_t i = 0; i < f->size(); ++i) {
            const std::uint32_t should = i + 1 < f->size() ? farbe : kLinkFarbe;
            seen +=
                hex((*f)[i]) + (sameColour((*f)[i], should) ? " " : " (not " + hex(should) + ") ");
            all = all && sameColour((*f)[i], should);
          }
          return all;
        },
        10);
    return ok ? std::string() : seen;
  }

  // The window's colour shows before the page has loaded, and from the first picture in which it
  // shows until the page has loaded it shows wherever the page is transparent. (Before GTK's first
  // frame the X server may show a window of GL-drawn GTK black.) Gives what was wrong, or nothing.
  std::string duringOfLoading(std::uint32_t farbe) {
    bool shown = false;
    std::string wrong;
    waitUntil([&] {
      const bool loaded = this->loaded() > 0;
      const auto g = window();
      const auto f = g ? colours(transparent(*g)) : std::nullopt;
      if (f && !loaded) {
        bool all = true;
        for (std::uint32_t c : *f) {
          if (sameColour(c, farbe)) continue;
          all = false;
          if (shown && wrong.empty()) wrong = hex(c) + " after " + hex(farbe);
        }
        shown = shown || all;
      }
      return loaded || !this->runs();
    });
    if (!shown) return "the colour did not show before the page had loaded";
    return wrong;
  }

  void windowFarbe(std::uint32_t farbe, int id) {
    ASSERT_TRUE(this->fensterAufruf("fenster.farbe", id, R"({"hg":")" + hex(farbe) + R"("})"));
  }

  void webProcessNew() {
    const int before = this->loaded();
    const auto web = descendants(this->host_, "WebKitWebProces");
    ASSERT_FALSE(web.empty()) << "no web process";
    for (pid_t pid : web) ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return this->loaded() > before; })) << "the page did not reload";
  }

  // Shrinks the window (not below its minimum of 1000 × 640) and lets it grow again past that
  // size, so that part of it is new.
  void smallerAndLarger() {
    const auto g = window();
    ASSERT_TRUE(g);
    for (auto [b, h] :
         {std::pair{g->width - 300, g->height - 200}, std::pair{g->width - 100, g->height - 20}}) {
      std::optional<Geometry> now;
      int rounds = 0;
      // Asked again every two seconds: once, on a busy machine, sway left a request untaken.
      ASSERT_TRUE(waitUntil([&, b = b, h = h] {
        if (rounds++ % 80 == 0) groesse(b, h);
        now = window();
        return now && now->width == b && now->height == h;
      })) << "the window did not take "
          << b << " x " << h << ": " << now.value_or(Geometry{});
    }
  }

  // The five situations in turn; `start` starts the host and returns once its window is there.
  void checkAll(const std::function<void()>& start) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(duringOfLoading(kHgFarbe), "") << "at launch, as the page loads";

    struct Situation {
      const char* name;
      std::function<void()> step;
      std::uint32_t farbe;
    };
    const Situation situations[] = {
        {"after the page has loaded", [] {}, kHgFarbe},
        {"after fenster.farbe", [&] { windowFarbe(kSeitenFarbe, 1); }, kSeitenFarbe},
        {"after a resize", [&] { smallerAndLarger(); }, kSeitenFarbe},
        {"after the web process was restarted", [&] { webProcessNew(); }, kSeitenFarbe},
    };
    for (const Situation& s : situations) {
      SCOPED_TRACE(s.name);
      ASSERT_NO_FATAL_FAILURE(s.step());
      EXPECT_EQ(waitForFarbe(s.farbe), "") << s.name;
    }
  }
};

}  // namespace wivo::e2e
