#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace wivo {

// A drop counts for a marked message only while it is younger than this, in seconds.
inline constexpr double kDropDeadline = 10.0;

// The files of the last drop on the view, kept for the page's next marked message ("#drop..."),
// which the page sends after it has seen the drop itself.
class DropTracker {
 public:
  // A drop of files at `now` (main-queue seconds). It replaces the one before even when none of
  // its names could be handed on: its marked message must not carry the files of an earlier drop.
  void dropped(std::vector<std::string> pfade, double now);
  // The paths for a marked message handled at `now`: nothing when the last drop is older than
  // kDropDeadline or had no paths. A drop is offered to one marked message only, fresh or not.
  std::optional<std::vector<std::string>> take(double now);

 private:
  std::vector<std::string> pfade_;
  double time_ = -std::numeric_limits<double>::infinity();
};

}  // namespace wivo
