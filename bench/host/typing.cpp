/*
 * Finds a process's window on the X display, gives it the focus and sends it key presses through
 * XTest. A successful windowOf stores the window and its rectangle, which focus and setGroesse
 * then act on, so it has to run before them. press names no window: its keys go wherever the
 * server's focus is. Without a connection each call returns early.
 */
#include "bench/host/typing.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

#include "bench/host/protocol.h"

namespace wivo::bench {
namespace {

// A request the server refuses (a window gone between two calls) would end the driver through
// Xlib's default handler; it is ignored here, and each call's result is checked instead.
int noteError(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::optional<Rect> onScreen(Rect r, int width, int height) {
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.width, width), y1 = std::min(r.y + r.height, height);
  // Touching an edge is not enough: on a width of 1920, x = -4 with width 24 becomes 0 with width
  // 20, while x = 1920 leaves nothing.
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Keyboard::Keyboard() {
  connection_ = XOpenDisplay(nullptr);
  if (!connection_) {
    error_ = "cannot open the X display";
    return;
  }
  // Xlib keeps one error handler for the whole process, so this also applies to its other
  // connections.
  XSetErrorHandler(&noteError);
  int event = 0, failure = 0, mainIt = 0, beside = 0;
  if (!XTestQueryExtension(connection_, &event, &failure, &mainIt, &beside)) {
    error_ = "the X server has no XTest extension";
    XCloseDisplay(connection_);
    // Null makes isOpen() false and keeps the destructor from closing the display twice.
    connection_ = nullptr;
  }
}

Keyboard::~Keyboard() {
  if (connection_) XCloseDisplay(connection_);
}

std::optional<Rect> Keyboard::windowOf(pid_t pid) {
  if (!connection_) return std::nullopt;
  const Window root = DefaultRootWindow(connection_);
  const Atom pidAtom = XInternAtom(connection_, "_NET_WM_PID", False);
  Window w1 = 0, w2 = 0;
  Window* kinder = nullptr;
  unsigned int number = 0;
  if (!XQueryTree(connection_, root, &w1, &w2, &kinder, &number)) return std::nullopt;
  std::optional<Rect> best;
  for (unsigned int i = 0; i < number; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* blob = nullptr;
    if (XGetWindowProperty(connection_, kinder[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                           &format, &n, &rest, &blob) != Success) {
      continue;
    }
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, hence the cast to
    // unsigned long.
    const bool seiner =
        blob && n == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(blob)) == pid;
    if (blob) XFree(blob);
    XWindowAttributes a{};
    if (!seiner || !XGetWindowAttributes(connection_, kinder[i], &a) || a.map_state != IsViewable) {
      continue;
    }
    int x = 0, y = 0;
    Window kind = 0;
    // The window's own origin lies inside its border, so this is where its content starts in root
    // coordinates.
    XTranslateCoordinates(connection_, kinder[i], root, 0, 0, &x, &y, &kind);
    const Rect r{x, y, a.width, a.height};
    if (!best || r.width * r.height > best->width * best->height) {
      best = r;
      window_ = kinder[i];
    }
  }
  if (kinder) XFree(kinder);
  if (best) rahmen_ = *best;
  return best;
}

void Keyboard::focus() {
  if (!connection_ || !window_) return;
  XTestFakeMotionEvent(connection_, -1, rahmen_.x + rahmen_.width - 4,
                       rahmen_.y + rahmen_.height - 4, CurrentTime);
  XSetInputFocus(connection_, window_, RevertToPointerRoot, CurrentTime);
  XSync(connection_, False);
}

std::optional<std::int64_t> Keyboard::press(const std::string& taste) {
  if (!connection_) return std::nullopt;
  const KeySym sym = XStringToKeysym(taste.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(connection_, sym);
  if (code == 0) return std::nullopt;
  // Taken before the events are queued, so the time to send them counts towards the latency.
  // XFlush sends them without waiting for a reply.
  const std::int64_t t0 = nowNs();
  XTestFakeKeyEvent(connection_, code, True, CurrentTime);
  XTestFakeKeyEvent(connection_, code, False, CurrentTime);
  XFlush(connection_);
  return t0;
}

bool Keyboard::setGroesse(int width, int height) {
  if (!connection_ || window_ == 0) return false;
  XResizeWindow(connection_, window_, unsigned(width), unsigned(height));
  XSync(connection_, False);
  return true;
}

}  // namespace wivo::bench
