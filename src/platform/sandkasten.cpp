/*
 * Settles whether the web content gets its sandbox and, later, how the end of a web process is
 * taken. Neither function starts, prints or remembers anything, so the caller passes in the
 * probe's result and whether the page has loaded.
 */
#include "platform/sandkasten.h"

namespace wivo {

namespace {
constexpr const char* kOhne = "wivonote: the web content runs without its sandbox: ";
}  // namespace

const char* const kSandkastenVersagtText =
    "The sandbox for the web content could not start the web process, so the window stays empty. "
    "Start the app with --no-sandbox to run the web content without it, at the risk that a fault "
    "in the web engine reaches all your files.";

SandkastenWahl sandkastenWaehlen(bool abgeschaltet, bool webkitAbgeschaltet,
                                 SandkastenProbe probe) {
  if (abgeschaltet) return {false, std::string(kOhne) + "--no-sandbox was given"};
  if (webkitAbgeschaltet) {
    return {false, std::string(kOhne) + "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set"};
  }
  switch (probe) {
    case SandkastenProbe::Bereit:
      return {true, {}};
    case SandkastenProbe::KeinProgramm:
      return {false, std::string(kOhne) + "bubblewrap (/usr/bin/bwrap) is not installed"};
    // Leaves the switch for the return below it, which also serves a value outside the
    // enumeration.
    case SandkastenProbe::Versagt:
      break;
  }
  return {false,
          std::string(kOhne) +
              "bubblewrap cannot make its namespaces here (no unprivileged user namespaces?)"};
}

// Only a sandboxed process whose page has not loaded gives SandkastenVersagt; the other three
// combinations reload.
NachProzessende nachProzessende(bool imSandkasten, bool seiteGeladen) {
  return imSandkasten && !seiteGeladen ? NachProzessende::SandkastenVersagt
                                       : NachProzessende::Neuladen;
}

}  // namespace wivo
