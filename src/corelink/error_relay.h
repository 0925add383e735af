#pragma once

#include <string>
#include <string_view>

#include "corelink/fd.h"

namespace wivo {

// The core's standard error, cut into lines for the host's: each complete line becomes
// "core: <line>\n" with its control characters shown, not obeyed; a line longer than
// kErrorZeileMax is cut there, and an unfinished last line is written when the output ends.
class ErrorZeilen {
 public:
  static constexpr std::size_t kErrorZeileMax = 4096;

  // What to write for these bytes of the core's output; `endAt` once no more will come.
  std::string feed(std::string_view bytes, bool endAt = false);

 private:
  std::string rest_;
};

// Starts a detached thread that reads the core's standard error from `readIn` until its end and
// writes each line to the host's standard error as ErrorZeilen gives it.
void forwardError(Fd readIn);

}  // namespace wivo
