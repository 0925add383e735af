// Moving and resizing the window by drag. The page draws the title bar and the edges; when the
// left button goes down on one of them it asks for a drag, and from then until the button is
// released the host follows the pointer itself, without waiting for the page.

#include <memory>
#include <utility>

#include "bridge/rahmen.h"
#include "shell/app.h"

namespace wivo {
namespace {

// What a drag fixes when it begins. The monitor's handler may be copied by the desktop, so the
// context lives behind a shared pointer and every copy sees the same, changing state.
struct Zug {
  Point startPunkt;
  Frame startRahmen;
  std::optional<std::string> kante;  // nothing for a move
  bool begannMaximiert = false;
};

void monitorEntfernen(App& app) {
  if (!app.bewegung) return;
  app.desktop().removeMonitor(*app.bewegung);
  app.bewegung.reset();
}

// One event of the drag; true passes it on to the window and the page.
bool zugSchritt(App& app, Zug& zug, const Event& ereignis) {
  if (ereignis.type == EventType::LeftMouseUp) {
    monitorEntfernen(app);
    return true;
  }
  if (!app.fenster) return true;

  const Point zeiger = app.desktop().mouseLocation();
  const double dx = zeiger.x - zug.startPunkt.x;
  const double dy = zeiger.y - zug.startPunkt.y;

  if (zug.kante) {
    app.fenster->setFrame(kantenRahmen(zug.startRahmen, *zug.kante, dx, dy, app.mindest), false);
    return false;
  }

  if (zug.begannMaximiert) {
    if (unterLoeseSchwelle(dx, dy)) return false;
    zug.begannMaximiert = false;
    // The window leaves with the size that "max" would restore it to. The maximised start frame
    // is its screen's visible frame, against which that size is fitted.
    const Frame wieder = wiederhergestellterRahmen(app.normalRahmen, zug.startRahmen);
    const Size groesse{wieder.width, wieder.height};
    const Frame geloest = geloesterRahmen(zug.startRahmen, zug.startPunkt, zeiger, groesse);
    app.fenster->setFrame(geloest, false);
    // The rest of the drag moves the restored window. Measured from the maximised frame it would
    // jump back to the maximised origin plus the pointer's way, so the drag starts anew from the
    // restored frame and the pointer's place now: the window keeps its place under the pointer.
    // The computed frame serves as the start because the desktop may report the new frame late.
    zug.startRahmen = geloest;
    zug.startPunkt = zeiger;
    return false;
  }

  app.fenster->setFrameOrigin(Point{zug.startRahmen.x + dx, zug.startRahmen.y + dy});
  return false;
}

}  // namespace

void App::ziehen(std::optional<std::string> kante) {
  if (!fenster) return;
  if ((desktop().pressedMouseButtons() & 1u) == 0) return;
  // A maximised window keeps its size; only a move may pull it off its place.
  if (kante && istMax()) return;

  monitorEntfernen(*this);

  auto zug = std::make_shared<Zug>();
  zug->startPunkt = desktop().mouseLocation();
  zug->startRahmen = fenster->frame();
  zug->begannMaximiert = !kante && istMax();
  zug->kante = std::move(kante);

  bewegung = desktop().addLocalMonitor(kEventMaskLeftMouseUp | kEventMaskLeftMouseDragged,
                                       [selbst = weak_from_this(), zug](const Event& ereignis) {
                                         auto app = selbst.lock();
                                         if (!app) return true;
                                         return zugSchritt(*app, *zug, ereignis);
                                       });
}

}  // namespace wivo
