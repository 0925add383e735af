/*
 * Turns the user's switch, WebKit's variable and the launcher probe into one choice with its
 * message, and tells after a process ended whether a reload makes sense. Both functions depend on
 * their arguments alone; showing the message or the alert text is left to the caller.
 */
#include "platform/sandbox.h"

namespace wivo {

namespace {
constexpr const char* kWithout = "wivonote: the web content runs without its sandbox: ";
}  // namespace

const char* const kSandboxFailedText =
    "The sandbox for the web content could not start the web process, so the window stays empty. "
    "Start the app with --no-sandbox to run the web content without it, at the risk that a fault "
    "in the web engine reaches all your files.";

// The order is the precedence: with both switches set the message names --no-sandbox, and the
// probe counts only when neither is set.
SandboxChoice chooseSandbox(bool off, bool webkitOff, SandboxProbe probe) {
  if (off) return {false, std::string(kWithout) + "--no-sandbox was given"};
  if (webkitOff) {
    return {false, std::string(kWithout) + "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set"};
  }
  switch (probe) {
    case SandboxProbe::Bereit:
      return {true, {}};
    case SandboxProbe::NoProgram:
      return {false, std::string(kWithout) + "bubblewrap (/usr/bin/bwrap) is not installed"};
    case SandboxProbe::Failed:
      break;
  }
  return {false,
          std::string(kWithout) +
              "bubblewrap cannot make its namespaces here (no unprivileged user namespaces?)"};
}

AfterProcessEnd afterProcessEnd(bool inSandbox, bool seiteLoaded) {
  return inSandbox && !seiteLoaded ? AfterProcessEnd::SandboxFailed : AfterProcessEnd::Reload;
}

}  // namespace wivo
