#pragma once

namespace wivo {

// How a process ended: the exit status it gave, or the signal that ended it.
struct ProzessEnde {
  bool signal = false;
  int nummer = 0;

  bool operator==(const ProzessEnde&) const = default;
};

}  // namespace wivo
