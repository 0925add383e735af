// The reader's blocks: large ones grow without moving their bytes, are kept for the next long
// line, and count against the limit at the size they have grown to.
#include "corelink/block_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "corelink/kern_base.h"

namespace wivo::test {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A pattern that tells every MiB apart.
void fill(char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 4096) p[i] = static_cast<char>(i / kMiB + 1);
}
bool equal(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 4096) {
    if (p[i] != static_cast<char>(i / kMiB + 1)) return false;
  }
  return true;
}

TEST(BlockPool, ALargeBlockGrowsWithItsBytesAndIsKeptForTheNext) {
  auto pool = std::make_shared<BlockPool>();
  std::size_t groesse = 3 * kMiB;
  Block block = pool->takeLarge(groesse);
  ASSERT_GE(groesse, 3 * kMiB);
  // The room behind the block is there too.
  fill(block.get(), groesse + kZeilenPadding);
  const std::size_t before = groesse;
  ASSERT_TRUE(pool->growLarge(block, groesse, 20 * kMiB));
  EXPECT_GE(groesse, 20 * kMiB);
  EXPECT_TRUE(equal(block.get(), before));
  // The grown part is writable to its end and past it by the room.
  fill(block.get(), groesse + kZeilenPadding);
  EXPECT_TRUE(equal(block.get(), groesse + kZeilenPadding));

  // Given back, it is the next large block, whatever that asks for; a larger request grows it.
  const char* opening = block.get();
  const std::size_t grown = groesse;
  block.reset();
  std::size_t small = kMiB;
  Block again = pool->takeLarge(small);
  EXPECT_EQ(again.get(), opening);
  EXPECT_EQ(small, grown);
  EXPECT_TRUE(equal(again.get(), grown));
  again.reset();
  std::size_t big = 40 * kMiB;
  Block larger = pool->takeLarge(big);
  EXPECT_GE(big, 40 * kMiB);
  EXPECT_TRUE(equal(larger.get(), grown));
}

TEST(BlockPool, OnlyALargeBlockHeldByItsCallerAloneGrows) {
  auto pool = std::make_shared<BlockPool>();
  std::size_t groesse = BlockPool::kBlock;
  Block usual = pool->take(groesse);
  EXPECT_FALSE(pool->growLarge(usual, groesse, 4 * kMiB));
  EXPECT_EQ(groesse, BlockPool::kBlock);

  std::size_t large = 2 * kMiB;
  Block block = pool->takeLarge(large);
  const Block second = block;  // a line of it handed on
  const std::size_t before = large;
  EXPECT_FALSE(pool->growLarge(block, large, 8 * kMiB));
  EXPECT_EQ(large, before);
  EXPECT_EQ(block.get(), second.get());
}

TEST(BlockPool, AGrownBlockCountsAgainstTheLimitUntilItIsFreed) {
  auto pool = std::make_shared<BlockPool>();
  std::size_t groesse = 2 * kMiB;
  Block block = pool->takeLarge(groesse);
  ASSERT_TRUE(pool->growLarge(block, groesse, BlockPool::kUnderwayLimit + kMiB));
  // Handed on, it is not the reader's own any more: the reader must wait for room.
  Block underway = std::move(block);
  // The reader's own block, which it may fill however long its line.
  const Block own = pool->take(BlockPool::kBlock);
  std::atomic<bool> feed{false};
  std::thread reader([&] {
    EXPECT_TRUE(pool->waitForRoom(BlockPool::kBlock));
    feed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(feed);
  underway.reset();
  reader.join();
  EXPECT_TRUE(feed);
}

}  // namespace
}  // namespace wivo::test
