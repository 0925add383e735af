#include "services/drucken.h"

#include <utility>

namespace wivo {
namespace {

constexpr double kFirstLook = 0.6;
constexpr double kFurtherLooks = 0.4;

}  // namespace

Drucken::Drucken(MainQueue& queue, WindowControl& window, std::function<WebView*()> web)
    : queue_(queue), window_(window), web_(std::move(web)) {}

void Drucken::drucken(std::function<void()> done) {
  WebView* web = web_();
  if (!web || !window_.window()) {
    done();
    return;
  }
  web->print(PrintSettings{});
  awaitDialog(std::make_shared<std::function<void()>>(std::move(done)), kFirstLook);
}

// Looks whether any dialog is still attached to the window; printing counts as over only when
// none is, so a file dialog open at the same time holds the reply back too.
void Drucken::awaitDialog(std::shared_ptr<std::function<void()>> done, double after) {
  queue_.postAfter(after, [this, lives = std::weak_ptr<char>(alive_), done = std::move(done)] {
    if (!lives.lock()) return;
    Window* window = window_.window();
    if (!window || !window->hasAttachedDialog()) {
      (*done)();
      return;
    }
    awaitDialog(done, kFurtherLooks);
  });
}

}  // namespace wivo
