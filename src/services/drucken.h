#pragma once

#include <functional>
#include <memory>

#include "platform/desktop.h"
#include "platform/main_queue.h"
#include "window/window_control.h"

namespace wivo {

// Printing the page: the desktop's print dialog for the web view, and the moment it is over.
//
// Main thread only.
class Drucken {
 public:
  // `web` gives the web view, or null while there is none.
  Drucken(MainQueue& queue, WindowControl& window, std::function<WebView*()> web);
  Drucken(const Drucken&) = delete;
  Drucken& operator=(const Drucken&) = delete;

  // Opens the print dialog; `done` runs once it has ended, at once when there is no window or
  // view to print. It does not run when the component is gone first.
  void drucken(std::function<void()> done);

 private:
  void awaitDialog(std::shared_ptr<std::function<void()>> done, double after);

  MainQueue& queue_;
  WindowControl& window_;
  const std::function<WebView*()> web_;
  // Posted looks hold this weakly: they may run after the component is gone.
  const std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace wivo
