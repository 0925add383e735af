#pragma once

#include <functional>
#include <memory>

#include "fenster/fenster_steuerung.h"
#include "platform/desktop.h"
#include "platform/main_queue.h"

namespace wivo {

// Printing the page: the desktop's print dialog for the web view, and the moment it is over.
//
// Main thread only.
class Drucken {
 public:
  // `web` gives the web view, or null while there is none.
  Drucken(MainQueue& queue, FensterSteuerung& fenster, std::function<WebView*()> web);
  Drucken(const Drucken&) = delete;
  Drucken& operator=(const Drucken&) = delete;

  // Opens the print dialog; `fertig` runs once it has ended, at once when there is no window or
  // view to print. It does not run when the component is gone first.
  void drucken(std::function<void()> fertig);

 private:
  void dialogAbwarten(std::shared_ptr<std::function<void()>> fertig, double nach);

  MainQueue& queue_;
  FensterSteuerung& fenster_;
  const std::function<WebView*()> web_;
  // Posted looks hold this weakly: they may run after the component is gone.
  const std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace wivo
