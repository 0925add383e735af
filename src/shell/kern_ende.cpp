/*
 * Turns the core's optional end into a readable line and a small JSON value, where `signal`
 * decides whether `nummer` is worded as a signal or an exit status.
 */
#include "shell/kern_ende.h"

#include <string.h>

namespace wivo {

std::string kernEndeZeile(const std::optional<ProzessEnde>& ende) {
  if (!ende) return "the core ended";
  if (!ende->signal) return "the core ended with exit status " + std::to_string(ende->nummer);
  std::string zeile = "the core was ended by signal " + std::to_string(ende->nummer);
  // Signal 9 adds " (KILL)"; a number without a known abbreviation gives null and adds nothing.
  if (const char* name = ::sigabbrev_np(ende->nummer)) zeile += " (" + std::string(name) + ")";
  return zeile;
}

std::string kernEndeDaten(const std::optional<ProzessEnde>& ende) {
  if (!ende) return "null";
  return std::string(ende->signal ? "{\"signal\":" : "{\"status\":") +
         std::to_string(ende->nummer) + "}";
}

}  // namespace wivo
