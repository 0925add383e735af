// The page draws the title bar and the edges; when the left button goes down on one of them it
// asks for a drag, and from then until the button is released the host follows the pointer
// itself, without waiting for the page.

#include "window/window_control.h"

#include <utility>

#include "window/rahmen.h"

namespace wivo {

// What a drag fixes when it begins.
struct WindowControl::Pull {
  WindowControl* control = nullptr;
  Point startPoint;
  Frame startRahmen;
  std::optional<std::string> edge;  // nothing for a move
  bool beganMaximised = false;
  // Once pulled off its maximised place: the visible frame of the screen whose restored size the
  // window has, the one under the pointer.
  std::optional<Frame> screen;
};

WindowControl::WindowControl(Desktop& desktop) : desktop_(desktop) {}

WindowControl::~WindowControl() { pullBeenden(); }

Window& WindowControl::opened(const WindowSettings& settings) {
  window_ = desktop_.createWindow(settings);
  // Until it is shown, the window's screen is the one its launch frame is on: its size was
  // fitted there.
  fittedFor_ = visibleRahmen();
  seenMax_.reset();
  compositorPull_ = false;
  return *window_;
}

std::optional<Frame> WindowControl::visibleRahmen() const {
  if (window_) {
    if (auto rahmen = window_->screenVisibleFrame()) return rahmen;
  }
  return desktop_.mainScreenVisibleFrame();
}

std::optional<Frame> WindowControl::screenAm(Point point) const {
  auto contains = [point](const Frame& f) {
    return point.x >= f.x && point.x < f.maxX() && point.y >= f.y && point.y < f.maxY();
  };
  if (window_) {
    if (auto own = window_->screenVisibleFrame(); own && contains(*own)) return own;
  }
  return desktop_.screenVisibleFrameAt(point);
}

Size WindowControl::againGroesse(const Frame& visible) const {
  const Frame again = restoredRahmen(normalRahmen_, visible);
  return Size{again.width, again.height};
}

bool WindowControl::istMax() const {
  if (!window_) return false;
  // Where the compositor places the window, its word counts.
  if (auto max = window_->maximised()) return *max;
  const auto visible = visibleRahmen();
  return visible && fillsVisible(*visible, window_->frame());
}

bool WindowControl::reportMax() {
  reported_ = istMax();
  return *reported_;
}

std::optional<bool> WindowControl::maxChanged() {
  const bool max = istMax();
  if (reported_ == max) return std::nullopt;
  reported_ = max;
  return max;
}

void WindowControl::maxUmschalten() {
  if (!window_) return;
  const auto visible = visibleRahmen();
  if (!visible) return;

  const Frame now = window_->frame();
  Frame target;
  // Where the compositor places the window, a frame that fills the visible frame asks it to
  // maximise the window, and any other frame to restore it with that frame's size.
  if (istMax()) {
    target = restoredRahmen(normalRahmen_, *visible);
    ownRestore_ = true;
  } else {
    normalRahmen_ = now;
    target = *visible;
    ownRestore_ = false;
  }
  fittedFor_ = visible;
  // A move by the compositor has ended by now, or never began: weston moves no maximised window.
  compositorPull_ = false;
  window_->setFrame(target, true);
}

void WindowControl::followCompositor() {
  if (!compositorPlatziert()) return;
  const bool max = istMax();
  const bool wasMax = seenMax_.value_or(max);
  seenMax_ = max;
  const auto visible = visibleRahmen();
  if (!visible) return;
  if (max) {
    compositorPull_ = false;
    return;
  }
  // The answer to the restore "max" asked for is fitted already, even where the window then counts
  // as on another monitor (GTK counts a window over two outputs as on the one it lists first).
  if (wasMax && ownRestore_) {
    ownRestore_ = false;
    return;
  }
  // The compositor gives a window it takes out of the maximised state the size it had before,
  // or its launch size, fitted to the monitor it was on then; one it pulled off its place keeps
  // that size wherever the move takes it.
  if ((wasMax || compositorPull_) && fittedFor_ && *fittedFor_ != *visible) {
    fittedFor_ = visible;
    const Frame target = restoredRahmen(normalRahmen_, *visible);
    const Frame now = window_->frame();
    if (target.width != now.width || target.height != now.height) {
      window_->setFrame(target, false);
    }
    return;
  }
  // Any other size it has, it has here: the user's, or the one it was given here.
  if (!compositorPull_) fittedFor_ = visible;
}

void WindowControl::compositorMoveEnded() {
  followCompositor();
  compositorPull_ = false;
}

void WindowControl::minimise() {
  if (window_) window_->minimize();
}

void WindowControl::bringForward() {
  if (!window_) return;
  if (window_->isMinimized()) window_->unminimize();
  window_->bringToFront();
}

void WindowControl::afterFront() {
  bringForward();
  desktop_.activateApplication();
}

void WindowControl::pullBeenden() {
  pull_.reset();
  if (auto id = std::exchange(monitor_, std::nullopt)) desktop_.removeMonitor(*id);
}

void WindowControl::ziehen(std::optional<std::string> edge) {
  if (!window_) return;
  if ((desktop_.pressedMouseButtons() & 1u) == 0) return;
  // A maximised window keeps its size; only a move may pull it off its place.
  if (edge && istMax()) return;

  pullBeenden();
  // Where the compositor places windows it carries out the drag itself.
  const bool max = istMax();
  compositorPull_ = false;
  if (edge) {
    if (window_->beginResize(*edge)) return;
  } else if (window_->beginMove()) {
    compositorPull_ = max;
    return;
  }

  auto pull = std::make_shared<Pull>();
  pull->control = this;
  pull->startPoint = desktop_.mouseLocation();
  pull->startRahmen = window_->frame();
  pull->beganMaximised = !edge && istMax();
  pull->edge = std::move(edge);

  monitor_ = desktop_.addLocalMonitor(
      eventMask(EventType::LeftMouseUp) | eventMask(EventType::LeftMouseDragged),
      [weak = std::weak_ptr<Pull>(pull)](const Event& event) {
        auto pull = weak.lock();
        if (!pull) return true;
        return pull->control->step(*pull, event);
      });
  if (monitor_) pull_ = std::move(pull);
}

// One event of the drag; true passes it on to the window and the page.
bool WindowControl::step(Pull& pull, const Event& event) {
  if (event.type == EventType::LeftMouseUp) {
    pullBeenden();
    return true;
  }
  if (!window_) return true;

  const Point pointer = desktop_.mouseLocation();
  const double dx = pointer.x - pull.startPoint.x;
  const double dy = pointer.y - pull.startPoint.y;

  if (pull.edge) {
    window_->setFrame(edgesRahmen(pull.startRahmen, *pull.edge, dx, dy, kMinimum), false);
    return false;
  }

  if (pull.beganMaximised) {
    if (underSolveThreshold(dx, dy)) return false;
    pull.beganMaximised = false;
    // The window leaves with the size that "max" would restore it to on the screen under the
    // pointer; the maximised start frame is its own screen's visible frame.
    pull.screen = screenAm(pointer).value_or(pull.startRahmen);
    const Frame solved =
        solvedRahmen(pull.startRahmen, pull.startPoint, pointer, againGroesse(*pull.screen));
    window_->setFrame(solved, false);
    // The rest of the drag moves the restored window. Measured from the maximised frame it would
    // jump back to the maximised origin plus the pointer's way, so the drag starts anew from the
    // restored frame and the pointer's place now: the window keeps its place under the pointer.
    // The computed frame serves as the start because the desktop may report the new frame late.
    pull.startRahmen = solved;
    pull.startPoint = pointer;
    return false;
  }

  // A window pulled off its maximised place onto another screen takes the size it restores to
  // there, held where the pointer holds it.
  if (pull.screen) {
    if (auto screen = screenAm(pointer); screen && *screen != *pull.screen) {
      pull.screen = screen;
      const Frame now{pull.startRahmen.x + dx, pull.startRahmen.y + dy, pull.startRahmen.width,
                      pull.startRahmen.height};
      const Frame fresh = solvedRahmen(now, pointer, pointer, againGroesse(*screen));
      if (fresh.width != now.width || fresh.height != now.height) {
        window_->setFrame(fresh, false);
        pull.startRahmen = fresh;
        pull.startPoint = pointer;
        return false;
      }
    }
  }

  window_->setFrameOrigin(Point{pull.startRahmen.x + dx, pull.startRahmen.y + dy});
  return false;
}

}  // namespace wivo
