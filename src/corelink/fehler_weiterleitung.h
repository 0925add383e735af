#pragma once

#include <string>
#include <string_view>

#include "corelink/fd.h"

namespace wivo {

// The core's standard error, cut into lines for the host's: each complete line becomes
// "core: <line>\n" with its control characters shown, not obeyed; a line longer than
// kFehlerZeileMax is cut there, and an unfinished last line is written when the output ends.
class FehlerZeilen {
 public:
  static constexpr std::size_t kFehlerZeileMax = 4096;

  // What to write for these bytes of the core's output; `ende` once no more will come.
  std::string weiter(std::string_view bytes, bool ende = false);

 private:
  std::string rest_;
};

// Starts a detached thread that reads the core's standard error from `lesen` until its end and
// writes each line to the host's standard error as FehlerZeilen gives it.
void fehlerWeiterleiten(Fd lesen);

}  // namespace wivo
