// The page draws the title bar and the edges; when the left button goes down on one of them it
// asks for a drag, and from then until the button is released the host follows the pointer
// itself, without waiting for the page.

#include "fenster/fenster_steuerung.h"

#include <utility>

#include "fenster/rahmen.h"

namespace wivo {

// What a drag fixes when it begins.
struct FensterSteuerung::Zug {
  FensterSteuerung* steuerung = nullptr;
  Point startPunkt;
  Frame startRahmen;
  std::optional<std::string> kante;  // nothing for a move
  bool begannMaximiert = false;
  // Once pulled off its maximised place: the visible frame of the screen whose restored size the
  // window has, the one under the pointer.
  std::optional<Frame> schirm;
};

FensterSteuerung::FensterSteuerung(Desktop& desktop) : desktop_(desktop) {}

FensterSteuerung::~FensterSteuerung() { zugBeenden(); }

Window& FensterSteuerung::oeffnen(const WindowSettings& settings) {
  fenster_ = desktop_.createWindow(settings);
  return *fenster_;
}

std::optional<Frame> FensterSteuerung::sichtbarerRahmen() const {
  if (fenster_) {
    if (auto rahmen = fenster_->screenVisibleFrame()) return rahmen;
  }
  return desktop_.mainScreenVisibleFrame();
}

std::optional<Frame> FensterSteuerung::schirmAm(Point punkt) const {
  auto enthaelt = [punkt](const Frame& f) {
    return punkt.x >= f.x && punkt.x < f.maxX() && punkt.y >= f.y && punkt.y < f.maxY();
  };
  if (fenster_) {
    if (auto eigener = fenster_->screenVisibleFrame(); eigener && enthaelt(*eigener))
      return eigener;
  }
  return desktop_.screenVisibleFrameAt(punkt);
}

Size FensterSteuerung::wiederGroesse(const Frame& sichtbar) const {
  const Frame wieder = wiederhergestellterRahmen(normalRahmen_, sichtbar);
  return Size{wieder.width, wieder.height};
}

bool FensterSteuerung::istMax() const {
  if (!fenster_) return false;
  // Where the compositor places the window, its word counts.
  if (auto max = fenster_->maximised()) return *max;
  const auto sichtbar = sichtbarerRahmen();
  return sichtbar && fuelltSichtbar(*sichtbar, fenster_->frame());
}

bool FensterSteuerung::maxMelden() {
  gemeldet_ = istMax();
  return *gemeldet_;
}

std::optional<bool> FensterSteuerung::maxGeaendert() {
  const bool max = istMax();
  if (gemeldet_ == max) return std::nullopt;
  gemeldet_ = max;
  return max;
}

void FensterSteuerung::maxUmschalten() {
  if (!fenster_) return;
  const auto sichtbar = sichtbarerRahmen();
  if (!sichtbar) return;

  const Frame jetzt = fenster_->frame();
  Frame ziel;
  // Where the compositor places the window, a frame that fills the visible frame asks it to
  // maximise the window, and any other frame to restore it with that frame's size.
  if (istMax()) {
    ziel = wiederhergestellterRahmen(normalRahmen_, *sichtbar);
  } else {
    normalRahmen_ = jetzt;
    ziel = *sichtbar;
  }
  fenster_->setFrame(ziel, true);
}

void FensterSteuerung::minimieren() {
  if (fenster_) fenster_->minimize();
}

void FensterSteuerung::hervorholen() {
  if (!fenster_) return;
  if (fenster_->isMinimized()) fenster_->unminimize();
  fenster_->bringToFront();
}

void FensterSteuerung::nachVorne() {
  hervorholen();
  desktop_.activateApplication();
}

void FensterSteuerung::zugBeenden() {
  zug_.reset();
  if (auto id = std::exchange(monitor_, std::nullopt)) desktop_.removeMonitor(*id);
}

void FensterSteuerung::ziehen(std::optional<std::string> kante) {
  if (!fenster_) return;
  if ((desktop_.pressedMouseButtons() & 1u) == 0) return;
  // A maximised window keeps its size; only a move may pull it off its place.
  if (kante && istMax()) return;

  zugBeenden();
  // Where the compositor places windows it carries out the drag itself.
  if (kante ? fenster_->beginResize(*kante) : fenster_->beginMove()) return;

  auto zug = std::make_shared<Zug>();
  zug->steuerung = this;
  zug->startPunkt = desktop_.mouseLocation();
  zug->startRahmen = fenster_->frame();
  zug->begannMaximiert = !kante && istMax();
  zug->kante = std::move(kante);

  monitor_ = desktop_.addLocalMonitor(
      eventMask(EventType::LeftMouseUp) | eventMask(EventType::LeftMouseDragged),
      [schwach = std::weak_ptr<Zug>(zug)](const Event& ereignis) {
        auto zug = schwach.lock();
        if (!zug) return true;
        return zug->steuerung->schritt(*zug, ereignis);
      });
  if (monitor_) zug_ = std::move(zug);
}

// One event of the drag; true passes it on to the window and the page.
bool FensterSteuerung::schritt(Zug& zug, const Event& ereignis) {
  if (ereignis.type == EventType::LeftMouseUp) {
    zugBeenden();
    return true;
  }
  if (!fenster_) return true;

  const Point zeiger = desktop_.mouseLocation();
  const double dx = zeiger.x - zug.startPunkt.x;
  const double dy = zeiger.y - zug.startPunkt.y;

  if (zug.kante) {
    fenster_->setFrame(kantenRahmen(zug.startRahmen, *zug.kante, dx, dy, kMindest), false);
    return false;
  }

  if (zug.begannMaximiert) {
    if (unterLoeseSchwelle(dx, dy)) return false;
    zug.begannMaximiert = false;
    // The window leaves with the size that "max" would restore it to on the screen under the
    // pointer; the maximised start frame is its own screen's visible frame.
    zug.schirm = schirmAm(zeiger).value_or(zug.startRahmen);
    const Frame geloest =
        geloesterRahmen(zug.startRahmen, zug.startPunkt, zeiger, wiederGroesse(*zug.schirm));
    fenster_->setFrame(geloest, false);
    // The rest of the drag moves the restored window. Measured from the maximised frame it would
    // jump back to the maximised origin plus the pointer's way, so the drag starts anew from the
    // restored frame and the pointer's place now: the window keeps its place under the pointer.
    // The computed frame serves as the start because the desktop may report the new frame late.
    zug.startRahmen = geloest;
    zug.startPunkt = zeiger;
    return false;
  }

  // A window pulled off its maximised place onto another screen takes the size it restores to
  // there, held where the pointer holds it.
  if (zug.schirm) {
    if (auto schirm = schirmAm(zeiger); schirm && *schirm != *zug.schirm) {
      zug.schirm = schirm;
      const Frame jetzt{zug.startRahmen.x + dx, zug.startRahmen.y + dy, zug.startRahmen.width,
                        zug.startRahmen.height};
      const Frame neu = geloesterRahmen(jetzt, zeiger, zeiger, wiederGroesse(*schirm));
      if (neu.width != jetzt.width || neu.height != jetzt.height) {
        fenster_->setFrame(neu, false);
        zug.startRahmen = neu;
        zug.startPunkt = zeiger;
        return false;
      }
    }
  }

  fenster_->setFrameOrigin(Point{zug.startRahmen.x + dx, zug.startRahmen.y + dy});
  return false;
}

}  // namespace wivo
