#include <memory>
#include <utility>

#include "shell/app.h"

namespace wivo {
namespace {

constexpr double kErsterBlick = 0.6;
constexpr double kWeitereBlicke = 0.4;

}  // namespace

void App::drucken(std::function<void()> fertig) {
  if (!web || !fenster_.fenster()) {
    fertig();
    return;
  }
  web->print(PrintSettings{});
  druckDialogAbwarten(std::make_shared<std::function<void()>>(std::move(fertig)), kErsterBlick);
}

// Looks whether any dialog is still attached to the window; printing counts as over only when
// none is, so a file dialog open at the same time holds the reply back too.
void App::druckDialogAbwarten(std::shared_ptr<std::function<void()>> fertig, double nach) {
  queue().postAfter(nach, [schwach = weak_from_this(), fertig = std::move(fertig)] {
    auto app = schwach.lock();
    if (!app) return;
    Window* fenster = app->fenster_.fenster();
    if (!fenster || !fenster->hasAttachedDialog()) {
      (*fertig)();
      return;
    }
    app->druckDialogAbwarten(fertig, kWeitereBlicke);
  });
}

}  // namespace wivo
