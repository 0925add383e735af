#pragma once

#include <string>

namespace wivo {

// What running the sandbox's launcher once, before any web process, showed.
enum class SandboxProbe {
  Bereit,     // it made its namespaces and ran a program in them
  NoProgram,  // there is no launcher to run
  Failed,     // it ran and failed: no user namespaces here, a seccomp or container rule, ...
};

struct SandboxChoice {
  bool an = false;
  // One line for standard error when the web process runs without its sandbox; empty when on.
  std::string message;
};

// Whether the web process runs in WebKit's sandbox. `off`: the user's switch
// (--no-sandbox); `webkitOff`: WebKit's own variable is set, under which WebKit leaves the
// sandbox off whatever it is asked. Where the sandbox cannot start the app still runs, without it,
// and says so on standard error.
SandboxChoice chooseSandbox(bool off, bool webkitOff, SandboxProbe probe);

// What becomes of a web process that ended.
enum class AfterProcessEnd {
  Reload,
  // A sandboxed web process that ended before the page ever loaded: the sandbox failed to start
  // it, and every reload would fail the same way.
  SandboxFailed,
};
AfterProcessEnd afterProcessEnd(bool inSandbox, bool seiteLoaded);

// The alert's text when the sandbox failed after all.
extern const char* const kSandboxFailedText;

}  // namespace wivo
