// The writer thread on its own, where the core's input is not a pipe.
#include "corelink/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace wivo::test {
namespace {

// Where the core's input is a socket, long lines from their mappings arrive whole and in order
// with the lines around them, also when the next one reuses the last one's mapping.
TEST(Writer, LongLinesToAnInputThatIsNoPipeAreWrittenWhole) {
  int paar[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, paar), 0);
  // The writer's end is non-blocking, as the core's input is.
  ASSERT_EQ(::fcntl(paar[1], F_SETFL, O_NONBLOCK), 0);
  Fd lesen(paar[0]);
  Fd stopp(::eventfd(0, EFD_CLOEXEC));
  std::string erwartet;
  {
    Writer writer;
    writer.start(Fd(paar[1]), stopp.get());
    for (int i = 0; i < 3; ++i) {
      const std::string lang(3 << 20, static_cast<char>('a' + i));
      MappedText zeile = writer.buffer(lang.size());
      zeile.append(lang);
      writer.queue(std::move(zeile));
      writer.queue("kurz" + std::to_string(i), false);
      erwartet += lang + "\nkurz" + std::to_string(i) + "\n";
    }
    std::string gelesen;
    char block[1 << 16];
    while (gelesen.size() < erwartet.size()) {
      // A writer that drops a line leaves the socket quiet: the test ends instead of waiting.
      pollfd bereit{lesen.get(), POLLIN, 0};
      if (::poll(&bereit, 1, 5000) <= 0) break;
      const ssize_t n = ::read(lesen.get(), block, sizeof block);
      if (n <= 0) break;
      gelesen.append(block, static_cast<std::size_t>(n));
    }
    // The thread ends before anything is checked, so that a failure does not leave it waiting.
    const std::uint64_t eins = 1;
    EXPECT_EQ(::write(stopp.get(), &eins, sizeof eins), static_cast<ssize_t>(sizeof eins));
    writer.stop();
    ASSERT_EQ(gelesen.size(), erwartet.size());
    EXPECT_TRUE(gelesen == erwartet);
  }
}

}  // namespace
}  // namespace wivo::test
