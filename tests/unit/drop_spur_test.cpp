/*
 * Pins down how a recorded drop is handed out: nehmen returns the paths of the latest gezogen
 * call, once, and only while their age is below 10.
 */
#include "dateien/drop_spur.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace wivo::test {
namespace {

using Pfade = std::vector<std::string>;

TEST(DropSpur, ADropIsOfferedOnceWhileItIsFresh) {
  struct Fall {
    double alter;
    bool frisch;
  };
  for (const Fall f : {Fall{0, true}, Fall{9.75, true}, Fall{10, false}, Fall{1e9, false}}) {
    SCOPED_TRACE(f.alter);
    DropSpur spur;
    spur.gezogen({"/a", "/b"}, 100);
    const std::optional<Pfade> erwartet =
        f.frisch ? std::optional<Pfade>(Pfade{"/a", "/b"}) : std::nullopt;
    EXPECT_EQ(spur.nehmen(100 + f.alter), erwartet);
    // Asked at the drop's own time, so age cannot explain the refusal: the first call uses up the
    // drop even when it was too old.
    EXPECT_FALSE(spur.nehmen(100)) << "offered to one marked message only";
  }
}

TEST(DropSpur, TheLastDropCountsEvenWithoutPaths) {
  DropSpur spur;
  EXPECT_FALSE(spur.nehmen(0)) << "no drop since the start";
  spur.gezogen({"/a"}, 1);
  spur.gezogen({}, 2);
  EXPECT_FALSE(spur.nehmen(3));

  spur.gezogen({"/a"}, 1);
  spur.gezogen({"/b"}, 2);
  EXPECT_EQ(spur.nehmen(3), Pfade{"/b"});
}

}  // namespace
}  // namespace wivo::test
