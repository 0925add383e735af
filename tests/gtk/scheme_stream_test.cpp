#include "platform/gtk/scheme_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wivo::gtk {
namespace {

// A body held in memory that refuses every read from `brokenAb` on.
class StoredBody final : public BodyStream {
 public:
  explicit StoredBody(std::string content, std::uint64_t brokenAb = UINT64_MAX)
      : content_(std::move(content)), brokenAb_(brokenAb) {}
  std::uint64_t size() const override { return content_.size(); }
  std::optional<std::size_t> read(std::uint64_t offset, char* buffer, std::size_t length) override {
    if (offset >= brokenAb_ || offset > content_.size()) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(length, content_.size() - offset);
    std::memcpy(buffer, content_.data() + offset, n);
    return n;
  }

 private:
  std::string content_;
  std::uint64_t brokenAb_;
};

std::string pattern(std::size_t groesse) {
  std::string s(groesse, '\0');
  for (std::size_t i = 0; i < groesse; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// One asynchronous read of at most 8 KiB, as WebKit makes them.
struct Read {
  bool done = false;
  gssize n = -2;
  GError* failure = nullptr;
  char buffer[8192];

  ~Read() { g_clear_error(&failure); }

  void start(GInputStream* stream, GCancellable* cancel = nullptr) {
    g_input_stream_read_async(
        stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, cancel,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          auto* l = static_cast<Read*>(self);
          l->n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &l->failure);
          l->done = true;
        },
        this);
  }
};

// Runs the main context until `l` is done or nothing more is pending.
bool await(Read& l) {
  for (int i = 0; i < 1000 && !l.done; ++i) g_main_context_iteration(nullptr, FALSE);
  return l.done;
}

// Reads the stream to its end or to its first failure, in WebKit's pieces.
std::string whole(GInputStream* stream, GError** failure) {
  std::string from;
  for (;;) {
    Read l;
    l.start(stream);
    if (!await(l)) return from;
    if (l.n < 0) {
      *failure = std::exchange(l.failure, nullptr);
      return from;
    }
    if (l.n == 0) return from;
    from.append(l.buffer, std::size_t(l.n));
  }
}

struct Fences {
  std::vector<std::function<void()>> isOpen;
  SchemeFence fence() {
    return [this](std::function<void()> reached) { isOpen.push_back(std::move(reached)); };
  }
};

TEST(SchemeStream, WithoutAFenceTheWholeBodyArrivesInPieces) {
  const std::string content = pattern(100'000);
  GInputStream* stream = schemeStreamNew(std::make_shared<StoredBody>(content), {});
  GError* failure = nullptr;
  EXPECT_EQ(whole(stream, &failure), content);
  EXPECT_EQ(failure, nullptr);
  g_clear_error(&failure);
  g_object_unref(stream);
}

TEST(SchemeStream, AReadThatWouldPassTheWindowWaitsForTheFenceBehindIt) {
  const std::string content = pattern(64 * 1024);
  Fences z;
  // A window of 16 KiB and a fence after every 4 KiB: two 8 KiB reads go at once, each followed
  // by a fence; the third waits until the web process has taken the first.
  GInputStream* stream =
      schemeStreamNew(std::make_shared<StoredBody>(content), z.fence(), 16 * 1024, 4 * 1024);
  std::string readBack;
  for (int i = 0; i < 2; ++i) {
    Read l;
    l.start(stream);
    ASSERT_TRUE(await(l));
    ASSERT_EQ(l.n, 8192);
    readBack.append(l.buffer, 8192);
  }
  ASSERT_EQ(z.isOpen.size(), 2u);

  Read third;
  third.start(stream);
  EXPECT_FALSE(await(third)) << "read ahead of the web process past the window";
  z.isOpen[0]();  // the first 8 KiB are there
  ASSERT_TRUE(await(third));
  ASSERT_EQ(third.n, 8192);
  readBack.append(third.buffer, 8192);

  // The fences confirm in order; a late one confirms nothing new and does no harm.
  z.isOpen[1]();
  z.isOpen[0]();
  GError* failure = nullptr;
  for (;;) {
    Read l;
    l.start(stream);
    while (!await(l)) {
      ASSERT_FALSE(z.isOpen.empty());
      auto reached = z.isOpen.front();
      z.isOpen.erase(z.isOpen.begin());
      reached();
    }
    ASSERT_GE(l.n, 0);
    if (l.n == 0) break;
    readBack.append(l.buffer, std::size_t(l.n));
  }
  EXPECT_EQ(readBack, content);
  g_clear_error(&failure);
  g_object_unref(stream);
  // A fence that comes back after the stream is gone finds nothing to do.
  for (auto& reached : z.isOpen) reached();
}

TEST(SchemeStream, ARefusedReadFailsTheStreamAfterTheGoodPieces) {
  const std::string content = pattern(40'000);
  GInputStream* stream = schemeStreamNew(std::make_shared<StoredBody>(content, 3 * 8192), {});
  GError* failure = nullptr;
  const std::string readBack = whole(stream, &failure);
  EXPECT_EQ(readBack, content.substr(0, 3 * 8192));
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_FAILED)) << failure->message;
  g_clear_error(&failure);
  g_object_unref(stream);
}

TEST(SchemeStream, AWaitingReadEndsWhenItIsCancelled) {
  Fences z;
  GInputStream* stream =
      schemeStreamNew(std::make_shared<StoredBody>(pattern(64 * 1024)), z.fence(), 8192, 8192);
  Read first;
  first.start(stream);
  ASSERT_TRUE(await(first));
  GCancellable* cancel = g_cancellable_new();
  Read second;
  second.start(stream, cancel);
  EXPECT_FALSE(await(second));
  g_cancellable_cancel(cancel);
  ASSERT_TRUE(await(second));
  EXPECT_EQ(second.n, -1);
  EXPECT_TRUE(g_error_matches(second.failure, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  g_object_unref(cancel);
  g_object_unref(stream);
  for (auto& reached : z.isOpen) reached();
}

}  // namespace
}  // namespace wivo::gtk
