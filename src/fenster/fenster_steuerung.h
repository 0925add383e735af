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
class FensterSteuerung {
 public:
  // The smallest size a drag on an edge makes the window.
  static constexpr Size kMindest{1000, 640};

  explicit FensterSteuerung(Desktop& desktop);
  // A drag still going on ends: its monitor would call into a window control that is gone.
  ~FensterSteuerung();
  FensterSteuerung(const FensterSteuerung&) = delete;
  FensterSteuerung& operator=(const FensterSteuerung&) = delete;

  Window& oeffnen(const WindowSettings& settings);
  // Nothing until `oeffnen`.
  Window* fenster() const { return fenster_.get(); }

  bool istMax() const;
  // Whether the compositor places the window and holds its maximised state.
  bool kompositorPlatziert() const { return fenster_ && fenster_->maximised().has_value(); }
  // `istMax`, as the page is told it in a reply or an event: it is kept as what the page knows.
  bool maxMelden();
  // The maximised state when it is no longer what the page was told last, kept as told now;
  // nothing while it is the same.
  std::optional<bool> maxGeaendert();
  // Maximises the window, recording the frame it had, or gives it back the frame "max" restores.
  void maxUmschalten();
  // The frame recorded when the window was last maximised.
  const std::optional<Frame>& normalRahmen() const { return normalRahmen_; }

  // Follows the pointer from now until the left button is released: a move without `kante`, or
  // a resize by that edge or corner ("r", "l", "o", "u", "ro", ...). Nothing happens unless the
  // left button is down; a maximised window is not resized.
  void ziehen(std::optional<std::string> kante);
  // Whether a drag is being followed now.
  bool zieht() const { return zug_ != nullptr; }

  void minimieren();
  // The window out of the minimised state and to the front.
  void hervorholen();
  // The same, and the application becomes the active one.
  void nachVorne();

 private:
  struct Zug;
  // The visible frame of the window's screen, or of the main screen when the window is on none.
  std::optional<Frame> sichtbarerRahmen() const;
  // The visible frame of the screen under `punkt`: the window's own when it holds the point.
  std::optional<Frame> schirmAm(Point punkt) const;
  // The size "max" restores the window to on the visible frame `sichtbar`.
  Size wiederGroesse(const Frame& sichtbar) const;
  bool schritt(Zug& zug, const Event& ereignis);
  void zugBeenden();

  Desktop& desktop_;
  std::unique_ptr<Window> fenster_;
  std::optional<Frame> normalRahmen_;
  std::optional<bool> gemeldet_;
  // The drag being followed and its event monitor; the monitor's handler holds it weakly, so a
  // handler the desktop calls after the drag ended does nothing.
  std::shared_ptr<Zug> zug_;
  std::optional<MonitorId> monitor_;
};

}  // namespace wivo
