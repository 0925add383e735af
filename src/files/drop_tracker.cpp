/*
 * Keeps the latest drop's paths and hands them out once.
 */
#include "files/drop_tracker.h"

#include <utility>

namespace wivo {

void DropTracker::dropped(std::vector<std::string> pfade, double now) {
  pfade_ = std::move(pfade);
  time_ = now;
}

std::optional<std::vector<std::string>> DropTracker::take(double now) {
  // Emptied before the age check, so a stale drop goes too.
  std::vector<std::string> pfade = std::exchange(pfade_, {});
  if (now - time_ >= kDropDeadline || pfade.empty()) return std::nullopt;
  return pfade;
}

}  // namespace wivo
