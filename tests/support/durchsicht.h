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

inline bool gleich(std::uint32_t a, std::uint32_t b) {
  for (int s = 0; s < 24; s += 8) {
    const int d = int((a >> s) & 0xff) - int((b >> s) & 0xff);
    if (d < -2 || d > 2) return false;
  }
  return true;
}

template <class Basis>
class DurchsichtTest : public Basis {
 protected:
  // The colours that the screen shows at these points, from one picture.
  virtual std::optional<std::vector<std::uint32_t>> farben(const std::vector<Punkt>& punkte) = 0;
  // The main window on the screen, in the screen's pixels; nothing before it is shown.
  virtual std::optional<Geometrie> fenster() = 0;
  // Asks for the main window to take this size.
  virtual void groesse(int breite, int hoehe) = 0;

  // The page without a background of its own, whose first script keeps it from painting for a
  // while at every load, so that the window shows only its own colour as the page loads.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Basis::SetUp());
    if (this->HasFatalFailure()) return;
    const fs::path seite = this->paket_ / "ui" / "index.html";
    std::string text = dateiLesen(seite);
    for (auto [alt, neu] :
         {std::pair<std::string, std::string>{"background: #123;", "background: transparent;"},
          {"<head>",
           "<head>\n<script>for (const t = Date.now(); Date.now() - t < 1500;) {}</script>"}}) {
      const auto i = text.find(alt);
      ASSERT_NE(i, std::string::npos) << alt;
      text.replace(i, alt.size(), neu);
    }
    dateiSchreiben(seite, text);
    dateiSchreiben(this->daten_ / "einstellungen.json",
                   R"({"hgFarbe":")" + hex(kHgFarbe) + R"("})");
  }

  // Points of the window where the page leaves it transparent: its middle and two more away from
  // the page's link and picture, the one near the lower right corner in what a larger size adds.
  std::vector<Punkt> durchsichtig(const Geometrie& g) const {
    return {{g.x + g.breite / 2, g.y + g.hoehe / 2},
            {g.x + g.breite / 4, g.y + g.hoehe * 3 / 4},
            {g.x + g.breite - 60, g.y + g.hoehe - 60}};
  }

  // Waits until the screen shows `farbe` wherever the page is transparent and the page's link
  // where it lies; gives what it saw last when it does not.
  std::string warteAufFarbe(std::uint32_t farbe) {
    std::string gesehen = "no picture of the screen";
    const bool ok = warteBis(
        [&] {
          const auto g = fenster();
          if (!g) return false;
          auto punkte = durchsichtig(*g);
          punkte.push_back({g->x + 100, g->y + 50});
          const auto f = farben(punkte);
          if (!f) return false;
          gesehen.clear();
          bool alle = true;
          for (std::size_t i = 0; i < f->size(); ++i) {
            const std::uint32_t soll = i + 1 < f->size() ? farbe : kLinkFarbe;
            gesehen += hex((*f)[i]) + (gleich((*f)[i], soll) ? " " : " (not " + hex(soll) + ") ");
            alle = alle && gleich((*f)[i], soll);
          }
          return alle;
        },
        10);
    return ok ? std::string() : gesehen;
  }

  // The window's colour shows before the page has loaded, and from the first picture in which it
  // shows until the page has loaded it shows wherever the page is transparent. (Before GTK's first
  // frame the X server may show a window of GL-drawn GTK black.) Gives what was wrong, or nothing.
  std::string waehrendDesLadens(std::uint32_t farbe) {
    bool gezeigt = false;
    std::string falsch;
    warteBis([&] {
      const bool geladen = this->geladen() > 0;
      const auto g = fenster();
      const auto f = g ? farben(durchsichtig(*g)) : std::nullopt;
      if (f && !geladen) {
        bool alle = true;
        for (std::uint32_t c : *f) {
          if (gleich(c, farbe)) continue;
          alle = false;
          if (gezeigt && falsch.empty()) falsch = hex(c) + " after " + hex(farbe);
        }
        gezeigt = gezeigt || alle;
      }
      return geladen || !this->laeuft();
    });
    if (!gezeigt) return "the colour did not show before the page had loaded";
    return falsch;
  }

  void fensterFarbe(std::uint32_t farbe, int id) {
    ASSERT_TRUE(this->fensterAufruf("fenster.farbe", id, R"({"hg":")" + hex(farbe) + R"("})"));
  }

  void webProzessNeu() {
    const int vorher = this->geladen();
    const auto web = nachkommen(this->host_, "WebKitWebProces");
    ASSERT_FALSE(web.empty()) << "no web process";
    for (pid_t pid : web) ::kill(pid, SIGKILL);
    ASSERT_TRUE(warteBis([&] { return this->geladen() > vorher; })) << "the page did not reload";
  }

  // Shrinks the window (not below its minimum of 1000 × 640) and lets it grow again past that
  // size, so that part of it is new.
  void kleinerUndGroesser() {
    const auto g = fenster();
    ASSERT_TRUE(g);
    for (auto [b, h] :
         {std::pair{g->breite - 300, g->hoehe - 200}, std::pair{g->breite - 100, g->hoehe - 20}}) {
      std::optional<Geometrie> jetzt;
      int runden = 0;
      // Asked again every two seconds: once, on a busy machine, sway left a request untaken.
      ASSERT_TRUE(warteBis([&, b = b, h = h] {
        if (runden++ % 80 == 0) groesse(b, h);
        jetzt = fenster();
        return jetzt && jetzt->breite == b && jetzt->hoehe == h;
      })) << "the window did not take "
          << b << " x " << h << ": " << jetzt.value_or(Geometrie{});
    }
  }

  // The five situations in turn; `starten` starts the host and returns once its window is there.
  void allePruefen(const std::function<void()>& starten) {
    ASSERT_NO_FATAL_FAILURE(starten());
    EXPECT_EQ(waehrendDesLadens(kHgFarbe), "") << "at launch, as the page loads";

    struct Situation {
      const char* name;
      std::function<void()> schritt;
      std::uint32_t farbe;
    };
    const Situation situationen[] = {
        {"after the page has loaded", [] {}, kHgFarbe},
        {"after fenster.farbe", [&] { fensterFarbe(kSeitenFarbe, 1); }, kSeitenFarbe},
        {"after a resize", [&] { kleinerUndGroesser(); }, kSeitenFarbe},
        {"after the web process was restarted", [&] { webProzessNeu(); }, kSeitenFarbe},
    };
    for (const Situation& s : situationen) {
      SCOPED_TRACE(s.name);
      ASSERT_NO_FATAL_FAILURE(s.schritt());
      EXPECT_EQ(warteAufFarbe(s.farbe), "") << s.name;
    }
  }
};

}  // namespace wivo::e2e
