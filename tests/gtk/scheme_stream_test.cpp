#include "platform/gtk/scheme_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wivo::gtk {
namespace {

// A body held in memory that refuses every read from `kaputtAb` on.
class Speicherkoerper final : public BodyStream {
 public:
  explicit Speicherkoerper(std::string inhalt, std::uint64_t kaputtAb = UINT64_MAX)
      : inhalt_(std::move(inhalt)), kaputtAb_(kaputtAb) {}
  std::uint64_t size() const override { return inhalt_.size(); }
  std::optional<std::size_t> read(std::uint64_t offset, char* buffer, std::size_t length) override {
    if (offset >= kaputtAb_ || offset > inhalt_.size()) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(length, inhalt_.size() - offset);
    std::memcpy(buffer, inhalt_.data() + offset, n);
    return n;
  }

 private:
  std::string inhalt_;
  std::uint64_t kaputtAb_;
};

std::string muster(std::size_t groesse) {
  std::string s(groesse, '\0');
  for (std::size_t i = 0; i < groesse; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// One asynchronous read of at most 8 KiB, as WebKit makes them.
struct Lesen {
  bool fertig = false;
  gssize n = -2;
  GError* fehler = nullptr;
  char puffer[8192];

  ~Lesen() { g_clear_error(&fehler); }

  void starten(GInputStream* strom, GCancellable* abbruch = nullptr) {
    g_input_stream_read_async(
        strom, puffer, sizeof puffer, G_PRIORITY_DEFAULT, abbruch,
        [](GObject* quelle, GAsyncResult* ergebnis, gpointer selbst) {
          auto* l = static_cast<Lesen*>(selbst);
          l->n = g_input_stream_read_finish(G_INPUT_STREAM(quelle), ergebnis, &l->fehler);
          l->fertig = true;
        },
        this);
  }
};

// Runs the main context until `l` is done or nothing more is pending.
bool abwarten(Lesen& l) {
  for (int i = 0; i < 1000 && !l.fertig; ++i) g_main_context_iteration(nullptr, FALSE);
  return l.fertig;
}

// Reads the stream to its end or to its first failure, in WebKit's pieces.
std::string ganz(GInputStream* strom, GError** fehler) {
  std::string aus;
  for (;;) {
    Lesen l;
    l.starten(strom);
    if (!abwarten(l)) return aus;
    if (l.n < 0) {
      *fehler = std::exchange(l.fehler, nullptr);
      return aus;
    }
    if (l.n == 0) return aus;
    aus.append(l.puffer, std::size_t(l.n));
  }
}

struct Zaeune {
  std::vector<std::function<void()>> offen;
  SchemeFence zaun() {
    return [this](std::function<void()> erreicht) { offen.push_back(std::move(erreicht)); };
  }
};

TEST(SchemeStream, WithoutAFenceTheWholeBodyArrivesInPieces) {
  const std::string inhalt = muster(100'000);
  GInputStream* strom = schemeStreamNew(std::make_shared<Speicherkoerper>(inhalt), {});
  GError* fehler = nullptr;
  EXPECT_EQ(ganz(strom, &fehler), inhalt);
  EXPECT_EQ(fehler, nullptr);
  g_clear_error(&fehler);
  g_object_unref(strom);
}

TEST(SchemeStream, AReadThatWouldPassTheWindowWaitsForTheFenceBehindIt) {
  const std::string inhalt = muster(64 * 1024);
  Zaeune z;
  // A window of 16 KiB and a fence after every 4 KiB: two 8 KiB reads go at once, each followed
  // by a fence; the third waits until the web process has taken the first.
  GInputStream* strom =
      schemeStreamNew(std::make_shared<Speicherkoerper>(inhalt), z.zaun(), 16 * 1024, 4 * 1024);
  std::string gelesen;
  for (int i = 0; i < 2; ++i) {
    Lesen l;
    l.starten(strom);
    ASSERT_TRUE(abwarten(l));
    ASSERT_EQ(l.n, 8192);
    gelesen.append(l.puffer, 8192);
  }
  ASSERT_EQ(z.offen.size(), 2u);

  Lesen dritte;
  dritte.starten(strom);
  EXPECT_FALSE(abwarten(dritte)) << "read ahead of the web process past the window";
  z.offen[0]();  // the first 8 KiB are there
  ASSERT_TRUE(abwarten(dritte));
  ASSERT_EQ(dritte.n, 8192);
  gelesen.append(dritte.puffer, 8192);

  // The fences confirm in order; a late one confirms nothing new and does no harm.
  z.offen[1]();
  z.offen[0]();
  GError* fehler = nullptr;
  for (;;) {
    Lesen l;
    l.starten(strom);
    while (!abwarten(l)) {
      ASSERT_FALSE(z.offen.empty());
      auto erreicht = z.offen.front();
      z.offen.erase(z.offen.begin());
      erreicht();
    }
    ASSERT_GE(l.n, 0);
    if (l.n == 0) break;
    gelesen.append(l.puffer, std::size_t(l.n));
  }
  EXPECT_EQ(gelesen, inhalt);
  g_clear_error(&fehler);
  g_object_unref(strom);
  // A fence that comes back after the stream is gone finds nothing to do.
  for (auto& erreicht : z.offen) erreicht();
}

TEST(SchemeStream, ARefusedReadFailsTheStreamAfterTheGoodPieces) {
  const std::string inhalt = muster(40'000);
  GInputStream* strom = schemeStreamNew(std::make_shared<Speicherkoerper>(inhalt, 3 * 8192), {});
  GError* fehler = nullptr;
  const std::string gelesen = ganz(strom, &fehler);
  EXPECT_EQ(gelesen, inhalt.substr(0, 3 * 8192));
  ASSERT_NE(fehler, nullptr);
  EXPECT_TRUE(g_error_matches(fehler, G_IO_ERROR, G_IO_ERROR_FAILED)) << fehler->message;
  g_clear_error(&fehler);
  g_object_unref(strom);
}

TEST(SchemeStream, AWaitingReadEndsWhenItIsCancelled) {
  Zaeune z;
  GInputStream* strom =
      schemeStreamNew(std::make_shared<Speicherkoerper>(muster(64 * 1024)), z.zaun(), 8192, 8192);
  Lesen erste;
  erste.starten(strom);
  ASSERT_TRUE(abwarten(erste));
  GCancellable* abbruch = g_cancellable_new();
  Lesen zweite;
  zweite.starten(strom, abbruch);
  EXPECT_FALSE(abwarten(zweite));
  g_cancellable_cancel(abbruch);
  ASSERT_TRUE(abwarten(zweite));
  EXPECT_EQ(zweite.n, -1);
  EXPECT_TRUE(g_error_matches(zweite.fehler, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  g_object_unref(abbruch);
  g_object_unref(strom);
  for (auto& erreicht : z.offen) erreicht();
}

}  // namespace
}  // namespace wivo::gtk
