#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace wivo {

// The one window: it makes it, maximises it and brings it back, and moves and resizes it by drag.
// Maximised is read from the frame whenever it is asked for: the window counts as maximised while
// its frame fills its screen's visible frame. Where the compositor places the window (Wayland), it
// is maximised when the compositor says so, and the compositor carries out the drags.
class WindowControl {
 public:
  // The smallest size a drag on an edge makes the window.
  static constexpr Size kMinimum{1000, 640};

  explicit WindowControl(Desktop& desktop);
  // A drag still going on ends: its monitor would call into a window control that is gone.
  ~WindowControl();
  WindowControl(const WindowControl&) = delete;
  WindowControl& operator=(const WindowControl&) = delete;

  Window& opened(const WindowSettings& settings);
  // Nothing until `opened`.
  Window* window() const { return window_.get(); }

  bool istMax() const;
  // Whether the compositor places the window and holds its maximised state.
  bool compositorPlatziert() const { return window_ && window_->maximised().has_value(); }
  // `istMax`, as the page is told it in a reply or an event: it is kept as what the page knows.
  bool reportMax();
  // The maximised state when it is no longer what the page was told last, kept as told now;
  // nothing while it is the same.
  std::optional<bool> maxChanged();
  // Maximises the window, recording the frame it had, or gives it back the frame "max" restores.
  void maxUmschalten();
  // The frame recorded when the window was last maximised.
  const std::optional<Frame>& normalRahmen() const { return normalRahmen_; }

  // Where the compositor places the window, after it changed the window's size, state or scale:
  // a window it took out of the maximised state on another monitor than the one its size was
  // fitted for (the compositor moved it there maximised, or placed it there at launch) gets the
  // frame "max" restores it to on the monitor it is on now. So does a window that the
  // compositor's move pulled off its maximised place, on each monitor it lands on until the move
  // ends. Any other window keeps its size across monitors.
  void followCompositor();
  // The compositor's move that `ziehen` started has ended.
  void compositorMoveEnded();

  // Follows the pointer from now until the left button is released: a move without `edge`, or
  // a resize by that edge or corner ("r", "l", "o", "u", "ro", ...). Nothing happens unless the
  // left button is down; a maximised window is not resized.
  void ziehen(std::optional<std::string> edge);
  // Whether a drag is being followed now.
  bool drags() const { return pull_ != nullptr; }

  void minimise();
  // The window out of the minimised state and to the front.
  void bringForward();
  // The same, and the application becomes the active one.
  void afterFront();

 private:
  struct Pull;
  // The visible frame of the window's screen, or of the main screen when the window is on none.
  std::optional<Frame> visibleRahmen() const;
  // The visible frame of the screen under `point`: the window's own when it holds the point.
  std::optional<Frame> screenAm(Point point) const;
  // The size "max" restores the window to on the visible frame `visible`.
  Size againGroesse(const Frame& visible) const;
  bool step(Pull& pull, const Event& event);
  void pullBeenden();

  Desktop& desktop_;
  std::unique_ptr<Window> window_;
  std::optional<Frame> normalRahmen_;
  std::optional<bool> reported_;
  // Where the compositor places the window: the visible frame of the monitor the window's size was
  // fitted for, the one it goes back to when it leaves the maximised state; the state it was seen
  // in last; and whether a move by the compositor that began maximised is going on.
  std::optional<Frame> fittedFor_;
  std::optional<bool> seenMax_;
  bool compositorPull_ = false;
  // Whether the last "max" asked to restore the window, fitted to the monitor it was on then,
  // and the compositor has not yet been seen taking it out of the maximised state.
  bool ownRestore_ = false;
  // The drag being followed and its event monitor; the monitor's handler holds it weakly, so a
  // handler the desktop calls after the drag ended does nothing.
  std::shared_ptr<Pull> pull_;
  std::optional<MonitorId> monitor_;
};

}  // namespace wivo
