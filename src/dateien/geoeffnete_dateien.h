#pragma once

#include <string>
#include <vector>

#include "corelink/kern_basis.h"
#include "fenster/fenster_steuerung.h"

namespace wivo {

// Files the desktop opens with the application, and a second start of it. Before the core runs
// the files wait and go to it as one line once it does; after, each opening goes to the core at
// once and brings the window forward.
class GeoeffneteDateien {
 public:
  GeoeffneteDateien(KernBasis& kern, FensterSteuerung& fenster);

  // Local paths, already read from the desktop's URLs; an empty list still counts as an opening.
  void oeffnen(std::vector<std::string> pfade);
  // The core has started: the waiting files go to it.
  void kernLaeuft();
  bool kernGestartet() const { return kernGestartet_; }
  // The application was started again: the window comes back. While the alert about a failed
  // start is up the window is empty, and the application ends once the alert is closed.
  void wiederGestartet();

 private:
  void anKern(const std::vector<std::string>& pfade);

  KernBasis& kern_;
  FensterSteuerung& fenster_;
  std::vector<std::string> wartend_;
  bool kernGestartet_ = false;
};

}  // namespace wivo
