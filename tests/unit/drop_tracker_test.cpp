/*
 * Checks the tracker that keeps the paths of the last drop for a single take. Times are passed in
 * as numbers, so nothing has to wait: a drop at 100 is still given at 109.75, but not at 110.
 */
#include "files/drop_tracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace wivo::test {
namespace {

using Pfade = std::vector<std::string>;

TEST(DropTracker, ADropIsOfferedOnceWhileItIsFresh) {
  struct Case {
    double alter;
    bool frisch;
  };
  for (const Case f : {Case{0, true}, Case{9.75, true}, Case{10, false}, Case{1e9, false}}) {
    SCOPED_TRACE(f.alter);
    DropTracker tracker;
    tracker.dropped({"/a", "/b"}, 100);
    const std::optional<Pfade> expected =
        f.frisch ? std::optional<Pfade>(Pfade{"/a", "/b"}) : std::nullopt;
    EXPECT_EQ(tracker.take(100 + f.alter), expected);
    // Asked at the drop's own time, so only the earlier take, successful or too late, can have
    // emptied it.
    EXPECT_FALSE(tracker.take(100)) << "offered to one marked message only";
  }
}

TEST(DropTracker, TheLastDropCountsEvenWithoutPaths) {
  DropTracker tracker;
  EXPECT_FALSE(tracker.take(0)) << "no drop since the start";
  tracker.dropped({"/a"}, 1);
  tracker.dropped({}, 2);
  EXPECT_FALSE(tracker.take(3));

  tracker.dropped({"/a"}, 1);
  tracker.dropped({"/b"}, 2);
  EXPECT_EQ(tracker.take(3), Pfade{"/b"});
}

}  // namespace
}  // namespace wivo::test
