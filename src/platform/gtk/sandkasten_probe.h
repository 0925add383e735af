#pragma once

#include <sys/types.h>

#include "platform/sandkasten.h"

namespace wivo::gtk {

// Runs WebKit's sandbox launcher once, with the namespaces WebKit asks of it for a web process,
// around a program that does nothing. It starts at once and runs beside GTK's initialisation;
// `ergebnis` waits for it, by then a matter of nothing.
class SandkastenPruefung {
 public:
  SandkastenPruefung();
  ~SandkastenPruefung();
  SandkastenPruefung(const SandkastenPruefung&) = delete;
  SandkastenPruefung& operator=(const SandkastenPruefung&) = delete;

  SandkastenProbe ergebnis();

 private:
  pid_t pid_ = -1;
  SandkastenProbe ergebnis_ = SandkastenProbe::Versagt;
};

}  // namespace wivo::gtk
