// The reader's blocks: large ones grow without moving their bytes, are kept for the next long
// line, and count against the limit at the size they have grown to.
#include "corelink/block_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "corelink/kern_basis.h"

namespace wivo::test {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A pattern that tells every MiB apart.
void fuellen(char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 4096) p[i] = static_cast<char>(i / kMiB + 1);
}
bool gleich(const char* p, std::size_t n) {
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
  fuellen(block.get(), groesse + kZeilenPolster);
  const std::size_t vorher = groesse;
  ASSERT_TRUE(pool->growLarge(block, groesse, 20 * kMiB));
  EXPECT_GE(groesse, 20 * kMiB);
  EXPECT_TRUE(gleich(block.get(), vorher));
  // The grown part is writable to its end and past it by the room.
  fuellen(block.get(), groesse + kZeilenPolster);
  EXPECT_TRUE(gleich(block.get(), groesse + kZeilenPolster));

  // Given back, it is the next large block, whatever that asks for; a larger request grows it.
  const char* anfang = block.get();
  const std::size_t gewachsen = groesse;
  block.reset();
  std::size_t klein = kMiB;
  Block wieder = pool->takeLarge(klein);
  EXPECT_EQ(wieder.get(), anfang);
  EXPECT_EQ(klein, gewachsen);
  EXPECT_TRUE(gleich(wieder.get(), gewachsen));
  wieder.reset();
  std::size_t gross = 40 * kMiB;
  Block groesser = pool->takeLarge(gross);
  EXPECT_GE(gross, 40 * kMiB);
  EXPECT_TRUE(gleich(groesser.get(), gewachsen));
}

TEST(BlockPool, OnlyALargeBlockHeldByItsCallerAloneGrows) {
  auto pool = std::make_shared<BlockPool>();
  std::size_t groesse = BlockPool::kBlock;
  Block ueblich = pool->take(groesse);
  EXPECT_FALSE(pool->growLarge(ueblich, groesse, 4 * kMiB));
  EXPECT_EQ(groesse, BlockPool::kBlock);

  std::size_t lang = 2 * kMiB;
  Block block = pool->takeLarge(lang);
  const Block zweiter = block;  // a line of it handed on
  const std::size_t vorher = lang;
  EXPECT_FALSE(pool->growLarge(block, lang, 8 * kMiB));
  EXPECT_EQ(lang, vorher);
  EXPECT_EQ(block.get(), zweiter.get());
}

TEST(BlockPool, AGrownBlockCountsAgainstTheLimitUntilItIsFreed) {
  auto pool = std::make_shared<BlockPool>();
  std::size_t groesse = 2 * kMiB;
  Block block = pool->takeLarge(groesse);
  ASSERT_TRUE(pool->growLarge(block, groesse, BlockPool::kUnterwegsGrenze + kMiB));
  // Handed on, it is not the reader's own any more: the reader must wait for room.
  Block unterwegs = std::move(block);
  // The reader's own block, which it may fill however long its line.
  const Block eigener = pool->take(BlockPool::kBlock);
  std::atomic<bool> weiter{false};
  std::thread leser([&] {
    EXPECT_TRUE(pool->waitForRoom(BlockPool::kBlock));
    weiter = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(weiter);
  unterwegs.reset();
  leser.join();
  EXPECT_TRUE(weiter);
}

}  // namespace
}  // namespace wivo::test
