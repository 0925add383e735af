#pragma once

namespace wivo {

// How a process ended: the exit status it gave, or the signal that ended it.
struct ProcessEnd {
  bool signal = false;
  int ordinal = 0;

  bool operator==(const ProcessEnd&) const = default;
};

}  // namespace wivo
