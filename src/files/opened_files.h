#pragma once

#include <string>
#include <vector>

#include "corelink/kern_base.h"
#include "window/window_control.h"

namespace wivo {

// Files the desktop opens with the application, and a second start of it. Before the core runs
// the files wait and go to it as one line once it does; after, each opening goes to the core at
// once and brings the window forward.
class OpenedFiles {
 public:
  OpenedFiles(KernBase& kern, WindowControl& window);

  // Local paths, already read from the desktop's URLs; an empty list still counts as an opening.
  void opened(std::vector<std::string> pfade);
  // The core has started: the waiting files go to it.
  void kernLaeuft();
  bool kernStarted() const { return kernStarted_; }
  // The application was started again: the window comes back. While the alert about a failed
  // start is up the window is empty, and the application ends once the alert is closed.
  void againStarted();

 private:
  void anKern(const std::vector<std::string>& pfade);

  KernBase& kern_;
  WindowControl& window_;
  std::vector<std::string> waiting_;
  bool kernStarted_ = false;
};

}  // namespace wivo
