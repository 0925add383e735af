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
// then {e: "gelesen", n, falsch} at the end, where `wrong` counts the bytes that are not
// (position mod 251), or {e: "fehler", n, text} when the load fails.
std::string readScript(const std::string& name) {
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
void patternFile(const fs::path& path, std::uint64_t groesse) {
  std::string block(kMiB, '\0');
  std::ofstream from(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t opening = 0; opening < groesse; opening += kMiB) {
    const std::uint64_t n = std::min<std::uint64_t>(kMiB, groesse - opening);
    for (std::uint64_t i = 0; i < n; ++i) block[i] = static_cast<char>((opening + i) % 251);
    from.write(block.data(), static_cast<std::streamsize>(n));
  }
}

class End {
 public:
  explicit End(std::string name) : name_(std::move(name)) {}
  bool operator()(const Json& p) const {
    return p["name"].text() == name_ && (p["e"].text() == "gelesen" || p["e"].text() == "fehler");
  }

 private:
  std::string name_;
};

TEST_F(E2eScheme, ALargeFileArrivesWholeAndInOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::uint64_t groesse = 24 * kMiB + 12345;
  patternFile(package_ / "ui" / "gross.bin", groesse);
  ASSERT_NO_FATAL_FAILURE(js(readScript("gross.bin")));
  const auto endAt = waitForProbe(End("gross.bin"), 60);
  ASSERT_TRUE(endAt);
  EXPECT_EQ((*endAt)["e"].text(), "gelesen") << (*endAt)["text"].text();
  EXPECT_EQ((*endAt)["n"].number(), static_cast<double>(groesse));
  EXPECT_EQ((*endAt)["falsch"].number(), 0);
}

TEST_F(E2eScheme, AFileThatChangesWhileItIsServedFailsTheLoad) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Large enough that the page is still reading when the file changes: the host hands WebKit
  // only a few MiB ahead of what the page's process has taken.
  const std::uint64_t groesse = 256 * kMiB;
  struct Case {
    const char* name;
    std::function<bool(int fd)> change;
  };
  const Case cases[] = {
      {"gekuerzt.bin", [](int fd) { return ::ftruncate(fd, 1 * kMiB) == 0; }},
      {"ueberschrieben.bin",
       [groesse](int fd) {
         // The same size, other bytes: only the file's times tell.
         const char x[4] = {'x', 'x', 'x', 'x'};
         return ::pwrite(fd, x, sizeof x, off_t(groesse - 64 * kMiB)) == 4;
       }},
      {"verlaengert.bin", [groesse](int fd) { return ::pwrite(fd, "+", 1, off_t(groesse)) == 1; }},
  };
  for (const auto& caseIt : cases) {
    SCOPED_TRACE(caseIt.name);
    const fs::path path = package_ / "ui" / caseIt.name;
    patternFile(path, groesse);
    ASSERT_NO_FATAL_FAILURE(js(readScript(caseIt.name)));
    ASSERT_TRUE(waitForProbe([&](const Json& p) {
      return p["name"].text() == caseIt.name && p["e"].text() == "angefangen";
    }));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(caseIt.change(fd));
    ::close(fd);

    const auto endAt = waitForProbe(End(caseIt.name), 120);
    ASSERT_TRUE(endAt) << "the load neither ended nor failed";
    EXPECT_EQ((*endAt)["e"].text(), "fehler")
        << "the changed file arrived as whole: " << (*endAt)["n"].number().value_or(-1) << " bytes";
    EXPECT_LT((*endAt)["n"].number().value_or(0), static_cast<double>(groesse) + 1);
    EXPECT_EQ((*endAt)["falsch"].number().value_or(0), 0);
    fs::remove(path);
  }
  // The host serves on.
  EXPECT_TRUE(runs());
  patternFile(package_ / "ui" / "danach.bin", kMiB);
  ASSERT_NO_FATAL_FAILURE(js(readScript("danach.bin")));
  const auto after = waitForProbe(End("danach.bin"));
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["e"].text(), "gelesen");
  EXPECT_EQ((*after)["n"].number(), static_cast<double>(kMiB));
}

}  // namespace
}  // namespace wivo::e2e
