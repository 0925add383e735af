#pragma once

#include <memory>

#include "tests/support/fake_desktop.h"
#include "window/window_control.h"

namespace wivo::test {

// A window control on the fake desktop, its window made on the main screen.
struct WindowSetup {
  FakeDesktop desktop;
  std::unique_ptr<WindowControl> control;

  explicit WindowSetup(std::optional<Frame> visible = Frame{0, 0, 1920, 1050}) {
    desktop.mainScreen = visible;
    fresh();
  }

  // A window control of its own, as a new start has: nothing recorded, no drag.
  void fresh() {
    control.reset();
    control = std::make_unique<WindowControl>(desktop);
    control->opened(WindowSettings{desktop.mainScreen.value_or(Frame{}), "", {}});
  }

  FakeWindow& window() { return *desktop.window; }
};

}  // namespace wivo::test
