/*
 * Words the end of the core for a person and as JSON, from the same optional end: empty when
 * unknown, else a number that `signal` marks as signal or exit status.
 */
#include "shell/kern_end.h"

#include <string.h>

namespace wivo {

std::string kernEndZeile(const std::optional<ProcessEnd>& endAt) {
  if (!endAt) return "the core ended";
  if (!endAt->signal) return "the core ended with exit status " + std::to_string(endAt->ordinal);
  std::string zeile = "the core was ended by signal " + std::to_string(endAt->ordinal);
  // Gives the name without "SIG", or null for an unknown number, which then stands alone.
  if (const char* name = ::sigabbrev_np(endAt->ordinal)) zeile += " (" + std::string(name) + ")";
  return zeile;
}

std::string kernEndData(const std::optional<ProcessEnd>& endAt) {
  if (!endAt) return "null";
  return std::string(endAt->signal ? "{\"signal\":" : "{\"status\":") +
         std::to_string(endAt->ordinal) + "}";
}

}  // namespace wivo
