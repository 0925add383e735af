/*
 * Drives another process's window over an X connection of its own. fensterVon finds the window and
 * remembers it with its rectangle; fokussieren and groesseSetzen work on that memory, so they come
 * after it. druecken names no window: its keys go wherever the focus is, which is why fokussieren
 * precedes typing. Without a connection, the calls return nothing or false, or do nothing.
 */
#include "bench/host/tippen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

#include "bench/host/protokoll.h"

namespace wivo::bench {
namespace {

// A request the server refuses (a window gone between two calls) would end the driver through
// Xlib's default handler; it is ignored here, and each call's result is checked instead.
int fehlerNotieren(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Works on the edges, not the sizes: x = 1900 and width 40 on a screen 1920 wide give the edges
// 1900 and 1920, so width 20 remains.
std::optional<Rechteck> aufBildschirm(Rechteck r, int breite, int hoehe) {
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.breite, breite), y1 = std::min(r.y + r.hoehe, hoehe);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rechteck{x0, y0, x1 - x0, y1 - y0};
}

Tastatur::Tastatur() {
  anzeige_ = XOpenDisplay(nullptr);
  if (!anzeige_) {
    fehler_ = "cannot open the X display";
    return;
  }
  // Xlib keeps one error handler per process, so this also covers every other X connection of the
  // driver.
  XSetErrorHandler(&fehlerNotieren);
  int ereignis = 0, fehler = 0, haupt = 0, neben = 0;
  if (!XTestQueryExtension(anzeige_, &ereignis, &fehler, &haupt, &neben)) {
    fehler_ = "the X server has no XTest extension";
    XCloseDisplay(anzeige_);
    // The null pointer makes offen() false and keeps the destructor from closing the display
    // twice; the text in fehler_ stays.
    anzeige_ = nullptr;
  }
}

Tastatur::~Tastatur() {
  if (anzeige_) XCloseDisplay(anzeige_);
}

std::optional<Rechteck> Tastatur::fensterVon(pid_t pid) {
  if (!anzeige_) return std::nullopt;
  const Window wurzel = DefaultRootWindow(anzeige_);
  const Atom pidAtom = XInternAtom(anzeige_, "_NET_WM_PID", False);
  Window w1 = 0, w2 = 0;
  Window* kinder = nullptr;
  unsigned int zahl = 0;
  if (!XQueryTree(anzeige_, wurzel, &w1, &w2, &kinder, &zahl)) return std::nullopt;
  std::optional<Rechteck> bestes;
  for (unsigned int i = 0; i < zahl; ++i) {
    Atom typ = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* daten = nullptr;
    if (XGetWindowProperty(anzeige_, kinder[i], pidAtom, 0, 1, False, XA_CARDINAL, &typ, &format,
                           &n, &rest, &daten) != Success) {
      continue;
    }
    // Xlib hands out 32-bit property items as unsigned long, even where that has 64 bits, hence
    // the cast. A window without the property fails the first tests.
    const bool seiner =
        daten && n == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(daten)) == pid;
    if (daten) XFree(daten);
    XWindowAttributes a{};
    if (!seiner || !XGetWindowAttributes(anzeige_, kinder[i], &a) || a.map_state != IsViewable) {
      continue;
    }
    int x = 0, y = 0;
    Window kind = 0;
    // Gives the corner inside any border, in root coordinates, which is what screen samples use.
    XTranslateCoordinates(anzeige_, kinder[i], wurzel, 0, 0, &x, &y, &kind);
    const Rechteck r{x, y, a.width, a.height};
    if (!bestes || r.breite * r.hoehe > bestes->breite * bestes->hoehe) {
      bestes = r;
      fenster_ = kinder[i];
    }
  }
  if (kinder) XFree(kinder);
  if (bestes) rahmen_ = *bestes;
  return bestes;
}

void Tastatur::fokussieren() {
  if (!anzeige_ || !fenster_) return;
  // Four pixels inside the corner: a window of 1920 by 1080 at the origin gives 1916, 1076.
  XTestFakeMotionEvent(anzeige_, -1, rahmen_.x + rahmen_.breite - 4, rahmen_.y + rahmen_.hoehe - 4,
                       CurrentTime);
  XSetInputFocus(anzeige_, fenster_, RevertToPointerRoot, CurrentTime);
  XSync(anzeige_, False);
}

std::optional<std::int64_t> Tastatur::druecken(const std::string& taste) {
  if (!anzeige_) return std::nullopt;
  const KeySym sym = XStringToKeysym(taste.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(anzeige_, sym);
  // Catches both an unknown key name and a keysym that no key of this keyboard carries.
  if (code == 0) return std::nullopt;
  // Taken after the key lookup, so that its cost is not counted as typing delay.
  const std::int64_t t0 = jetztNs();
  XTestFakeKeyEvent(anzeige_, code, True, CurrentTime);
  XTestFakeKeyEvent(anzeige_, code, False, CurrentTime);
  // Sends the events without waiting for an answer, as XSync would, so the caller can start
  // sampling at once.
  XFlush(anzeige_);
  return t0;
}

bool Tastatur::groesseSetzen(int breite, int hoehe) {
  if (!anzeige_ || fenster_ == 0) return false;
  // rahmen_ keeps the size from before; call fensterVon again for the new rectangle.
  XResizeWindow(anzeige_, fenster_, unsigned(breite), unsigned(hoehe));
  XSync(anzeige_, False);
  return true;
}

}  // namespace wivo::bench
