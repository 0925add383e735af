#include "services/drucken.h"

#include <utility>

namespace wivo {
namespace {

constexpr double kErsterBlick = 0.6;
constexpr double kWeitereBlicke = 0.4;

}  // namespace

Drucken::Drucken(MainQueue& queue, FensterSteuerung& fenster, std::function<WebView*()> web)
    : queue_(queue), fenster_(fenster), web_(std::move(web)) {}

void Drucken::drucken(std::function<void()> fertig) {
  WebView* web = web_();
  if (!web || !fenster_.fenster()) {
    fertig();
    return;
  }
  web->print(PrintSettings{});
  dialogAbwarten(std::make_shared<std::function<void()>>(std::move(fertig)), kErsterBlick);
}

// Looks whether any dialog is still attached to the window; printing counts as over only when
// none is, so a file dialog open at the same time holds the reply back too.
void Drucken::dialogAbwarten(std::shared_ptr<std::function<void()>> fertig, double nach) {
  queue_.postAfter(nach, [this, lebt = std::weak_ptr<char>(alive_), fertig = std::move(fertig)] {
    if (!lebt.lock()) return;
    Window* fenster = fenster_.fenster();
    if (!fenster || !fenster->hasAttachedDialog()) {
      (*fertig)();
      return;
    }
    dialogAbwarten(fertig, kWeitereBlicke);
  });
}

}  // namespace wivo
