// Files served through the wivo: scheme while they are read: large ones arrive whole, and one that
// changes on disk during the read fails the page's load instead of arriving cut short or mixed.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

using E2eScheme = E2eTest;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Fetches `name` and reads its body in pieces: reports {e: "angefangen"} after the first piece,
// then {e: "gelesen", n, falsch} at the end, where `falsch` counts the bytes that are not
// (position mod 251), or {e: "fehler", n, text} when the load fails.
std::string lesenSkript(const std::string& name) {
  return "(async () => {"
         "  const name = " +
         jsonString(name) +
         ";"
         "  let n = 0, falsch = 0;"
         "  try {"
         "    const r = await fetch(name, {cache: 'no-store'});"
         "    const leser = r.body.getReader();"
         "    for (;;) {"
         "      const {done, value} = await leser.read();"
         "      if (done) break;"
         "      for (let i = 0; i < value.length; i++) if (value[i] !== (n + i) % 251) falsch++;"
         "      if (n === 0) melden({probe: {e: 'angefangen', name}});"
         "      n += value.length;"
         "    }"
         "    melden({probe: {e: 'gelesen', name, n, falsch}});"
         "  } catch (f) {"
         "    melden({probe: {e: 'fehler', name, n, text: String(f)}});"
         "  }"
         "})()";
}

// A file whose byte at position i is i mod 251, so that a piece in the wrong place shows.
void musterDatei(const fs::path& pfad, std::uint64_t groesse) {
  std::string block(kMiB, '\0');
  std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
  for (std::uint64_t anfang = 0; anfang < groesse; anfang += kMiB) {
    const std::uint64_t n = std::min<std::uint64_t>(kMiB, groesse - anfang);
    for (std::uint64_t i = 0; i < n; ++i) block[i] = static_cast<char>((anfang + i) % 251);
    aus.write(block.data(), static_cast<std::streamsize>(n));
  }
}

class Ende {
 public:
  explicit Ende(std::string name) : name_(std::move(name)) {}
  bool operator()(const Json& p) const {
    return p["name"].text() == name_ && (p["e"].text() == "gelesen" || p["e"].text() == "fehler");
  }

 private:
  std::string name_;
};

TEST_F(E2eScheme, ALargeFileArrivesWholeAndInOrder) {
  ASSERT_NO_FATAL_FAILURE(starten());
  const std::uint64_t groesse = 24 * kMiB + 12345;
  musterDatei(paket_ / "ui" / "gross.bin", groesse);
  ASSERT_NO_FATAL_FAILURE(js(lesenSkript("gross.bin")));
  const auto ende = warteAufProbe(Ende("gross.bin"), 60);
  ASSERT_TRUE(ende);
  EXPECT_EQ((*ende)["e"].text(), "gelesen") << (*ende)["text"].text();
  EXPECT_EQ((*ende)["n"].zahl(), static_cast<double>(groesse));
  EXPECT_EQ((*ende)["falsch"].zahl(), 0);
}

TEST_F(E2eScheme, AFileThatChangesWhileItIsServedFailsTheLoad) {
  ASSERT_NO_FATAL_FAILURE(starten());
  // Large enough that the page is still reading when the file changes: the host hands WebKit
  // only a few MiB ahead of what the page's process has taken.
  const std::uint64_t groesse = 256 * kMiB;
  struct Fall {
    const char* name;
    std::function<bool(int fd)> aendern;
  };
  const Fall faelle[] = {
      {"gekuerzt.bin", [](int fd) { return ::ftruncate(fd, 1 * kMiB) == 0; }},
      {"ueberschrieben.bin",
       [groesse](int fd) {
         // The same size, other bytes: only the file's times tell.
         const char x[4] = {'x', 'x', 'x', 'x'};
         return ::pwrite(fd, x, sizeof x, off_t(groesse - 64 * kMiB)) == 4;
       }},
      {"verlaengert.bin", [groesse](int fd) { return ::pwrite(fd, "+", 1, off_t(groesse)) == 1; }},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    const fs::path pfad = paket_ / "ui" / fall.name;
    musterDatei(pfad, groesse);
    ASSERT_NO_FATAL_FAILURE(js(lesenSkript(fall.name)));
    ASSERT_TRUE(warteAufProbe([&](const Json& p) {
      return p["name"].text() == fall.name && p["e"].text() == "angefangen";
    }));
    const int fd = ::open(pfad.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fall.aendern(fd));
    ::close(fd);

    const auto ende = warteAufProbe(Ende(fall.name), 120);
    ASSERT_TRUE(ende) << "the load neither ended nor failed";
    EXPECT_EQ((*ende)["e"].text(), "fehler")
        << "the changed file arrived as whole: " << (*ende)["n"].zahl().value_or(-1) << " bytes";
    EXPECT_LT((*ende)["n"].zahl().value_or(0), static_cast<double>(groesse) + 1);
    EXPECT_EQ((*ende)["falsch"].zahl().value_or(0), 0);
    fs::remove(pfad);
  }
  // The host serves on.
  EXPECT_TRUE(laeuft());
  musterDatei(paket_ / "ui" / "danach.bin", kMiB);
  ASSERT_NO_FATAL_FAILURE(js(lesenSkript("danach.bin")));
  const auto danach = warteAufProbe(Ende("danach.bin"));
  ASSERT_TRUE(danach);
  EXPECT_EQ((*danach)["e"].text(), "gelesen");
  EXPECT_EQ((*danach)["n"].zahl(), static_cast<double>(kMiB));
}

}  // namespace
}  // namespace wivo::e2e
