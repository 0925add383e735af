#pragma once

#include <memory>

#include "fenster/fenster_steuerung.h"
#include "tests/support/fake_desktop.h"

namespace wivo::test {

// A window control on the fake desktop, its window made on the main screen.
struct FensterAufbau {
  FakeDesktop desktop;
  std::unique_ptr<FensterSteuerung> steuerung;

  explicit FensterAufbau(std::optional<Frame> sichtbar = Frame{0, 0, 1920, 1050}) {
    desktop.mainScreen = sichtbar;
    neu();
  }

  // A window control of its own, as a new start has: nothing recorded, no drag.
  void neu() {
    steuerung.reset();
    steuerung = std::make_unique<FensterSteuerung>(desktop);
    steuerung->oeffnen(WindowSettings{desktop.mainScreen.value_or(Frame{}), "", {}});
  }

  FakeWindow& window() { return *desktop.window; }
};

}  // namespace wivo::test
