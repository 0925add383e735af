#include "platform/gtk/main_queue_glib.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

namespace wivo::gtk {
namespace {

// A pipe whose reading end is watched on the default main context.
struct WatchedPipe : ::testing::Test {
  WatchedPipe() { EXPECT_EQ(::pipe(ends.data()), 0); }
  ~WatchedPipe() override {
    watch.reset();
    ::close(ends[0]);
    ::close(ends[1]);
  }
  void put() { ASSERT_EQ(::write(ends[1], "x", 1), 1); }
  void take() {
    char c;
    ASSERT_EQ(::read(ends[0], &c, 1), 1);
  }
  // Runs the main context without blocking until `done`, at most `limit` turns.
  static void iterateUntil(const bool& done, int limit = 1000) {
    for (int i = 0; i < limit && !done; ++i) g_main_context_iteration(nullptr, FALSE);
  }

  std::array<int, 2> ends{};
  MainQueueGlib queue;
  std::unique_ptr<MainQueue::Watch> watch;
};

// A read on the main thread must not leave the main loop a wake-up of its own: the next turn
// sleeps until something else is due, here a timer.
TEST_F(WatchedPipe, AReadLeavesNoWakeUpForTheNextTurn) {
  int readBack = 0;
  watch = queue.watchReadable(ends[0], [&] {
    take();
    ++readBack;
  });
  watch->setOn(true);
  put();
  for (int i = 0; i < 1000 && readBack == 0; ++i) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(readBack, 1);
  bool when = false;
  const guint timer = g_timeout_add(
      20,
      [](gpointer z) -> gboolean {
        *static_cast<bool*>(z) = true;
        return G_SOURCE_REMOVE;
      },
      &when);
  // Woken early, the turn would dispatch nothing and return FALSE.
  EXPECT_TRUE(g_main_context_iteration(nullptr, TRUE));
  EXPECT_TRUE(when);
  if (!when) g_source_remove(timer);
}

// A callback that runs a main loop of its own (a modal dialog, say) still hears of the
// descriptor inside it.
TEST_F(WatchedPipe, TheCallbackRunsAgainInAMainLoopInsideIt) {
  int depth = 0;
  int deepest = 0;
  bool second = false;
  watch = queue.watchReadable(ends[0], [&] {
    take();
    ++depth;
    deepest = std::max(deepest, depth);
    if (depth == 1) {
      put();
      iterateUntil(second);
    } else {
      second = true;
    }
    --depth;
  });
  watch->setOn(true);
  put();
  iterateUntil(second);
  EXPECT_TRUE(second);
  EXPECT_EQ(deepest, 2);
}

}  // namespace
}  // namespace wivo::gtk
