#pragma once

#include <string>

namespace wivo {

// What running the sandbox's launcher once, before any web process, showed.
enum class SandkastenProbe {
  Bereit,        // it made its namespaces and ran a program in them
  KeinProgramm,  // there is no launcher to run
  Versagt,       // it ran and failed: no user namespaces here, a seccomp or container rule, ...
};

struct SandkastenWahl {
  bool an = false;
  // One line for standard error when the web process runs without its sandbox; empty when on.
  std::string meldung;
};

// Whether the web process runs in WebKit's sandbox. `abgeschaltet`: the user's switch
// (--no-sandbox); `webkitAbgeschaltet`: WebKit's own variable is set, under which WebKit leaves the
// sandbox off whatever it is asked. Where the sandbox cannot start the app still runs, without it,
// and says so on standard error.
SandkastenWahl sandkastenWaehlen(bool abgeschaltet, bool webkitAbgeschaltet, SandkastenProbe probe);

// What becomes of a web process that ended.
enum class NachProzessende {
  Neuladen,
  // A sandboxed web process that ended before the page ever loaded: the sandbox failed to start
  // it, and every reload would fail the same way.
  SandkastenVersagt,
};
NachProzessende nachProzessende(bool imSandkasten, bool seiteGeladen);

// The alert's text when the sandbox failed after all.
extern const char* const kSandkastenVersagtText;

}  // namespace wivo
