#pragma once

#include <sys/types.h>

#include "platform/sandbox.h"

namespace wivo::gtk {

// Runs WebKit's sandbox launcher once, with the namespaces WebKit asks of it for a web process,
// around a program that does nothing. It starts at once and runs beside GTK's initialisation;
// `result` waits for it, by then a matter of nothing.
class SandboxCheck {
 public:
  SandboxCheck();
  ~SandboxCheck();
  SandboxCheck(const SandboxCheck&) = delete;
  SandboxCheck& operator=(const SandboxCheck&) = delete;

  SandboxProbe result();

 private:
  pid_t pid_ = -1;
  SandboxProbe result_ = SandboxProbe::Failed;
};

}  // namespace wivo::gtk
