#include <memory>

#include "shell/app.h"

namespace wivo {
namespace {

constexpr double kErsterBlick = 0.6;
constexpr double kWeitereBlicke = 0.4;

// Looks whether any dialog is still attached to the window; printing counts as over only when
// none is, so a file dialog open at the same time holds the reply back too.
void warten(std::weak_ptr<App> schwach, std::shared_ptr<std::function<void()>> fertig) {
  auto app = schwach.lock();
  if (!app) return;
  if (!app->fenster || !app->fenster->hasAttachedSheet()) {
    (*fertig)();
    return;
  }
  app->queue().postAfter(kWeitereBlicke, [schwach, fertig] { warten(schwach, fertig); });
}

}  // namespace

void App::drucken(std::function<void()> fertig) {
  if (!web || !fenster) {
    fertig();
    return;
  }
  web->print(PrintSettings{});
  auto geteilt = std::make_shared<std::function<void()>>(std::move(fertig));
  std::weak_ptr<App> schwach = weak_from_this();
  queue().postAfter(kErsterBlick, [schwach, geteilt] { warten(schwach, geteilt); });
}

}  // namespace wivo
