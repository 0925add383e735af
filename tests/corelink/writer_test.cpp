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
  Fd readIn(paar[0]);
  Fd stop(::eventfd(0, EFD_CLOEXEC));
  std::string expected;
  {
    Writer writer;
    writer.start(Fd(paar[1]), stop.get());
    for (int i = 0; i < 3; ++i) {
      const std::string large(3 << 20, static_cast<char>('a' + i));
      MappedText zeile = writer.buffer(large.size());
      zeile.append(large);
      writer.queue(std::move(zeile));
      writer.queue("kurz" + std::to_string(i), false);
      expected += large + "\nkurz" + std::to_string(i) + "\n";
    }
    std::string readBack;
    char block[1 << 16];
    while (readBack.size() < expected.size()) {
      // A writer that drops a line leaves the socket quiet: the test ends instead of waiting.
      pollfd bereit{readIn.get(), POLLIN, 0};
      if (::poll(&bereit, 1, 5000) <= 0) break;
      const ssize_t n = ::read(readIn.get(), block, sizeof block);
      if (n <= 0) break;
      readBack.append(block, static_cast<std::size_t>(n));
    }
    // The thread ends before anything is checked, so that a failure does not leave it waiting.
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(stop.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    writer.stop();
    ASSERT_EQ(readBack.size(), expected.size());
    EXPECT_TRUE(readBack == expected);
  }
}

}  // namespace
}  // namespace wivo::test
