#include "services/media_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "services/media.h"

namespace wivo {

namespace {

// A request head larger than this is no player's; the connection is closed.
constexpr std::size_t kHeadAtMost = 16 * 1024;
// The body goes out in pieces of this size: what an answer holds in memory, however long the file.
constexpr std::size_t kPiece = 64 * 1024;
// After its first bytes an answer goes out no faster than this. WebKit reads a media answer as
// fast as it comes and its network process holds much of what it has not passed on: unpaced, a
// 1 GiB file raised its processes' peak by 370 MiB, paced at 32 MiB/s by 210, at 8 MiB/s by 120
// (docs/benchmarks.md). 8 MiB/s (64 Mbit/s) is still several times what the media a page plays
// need (high-definition video 5-20 Mbit/s); the first bytes after a seek come at once.
constexpr std::uint64_t kFreiBytes = 4 * 1024 * 1024;
constexpr double kBytesProSecond = 8.0 * 1024 * 1024;

bool sendAll(int fd, const char* blob, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::send(fd, blob, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    blob += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<MediaServer> MediaServer::start(std::string uiFolder,
                                                std::function<void(std::string)> report,
                                                std::chrono::milliseconds headDeadline) {
  auto prefix = mediaPrefix();
  if (!prefix) return nullptr;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<MediaServer>(new MediaServer(fd, ntohs(address.sin_port),
                                                      std::move(*prefix), std::move(uiFolder),
                                                      std::move(report), headDeadline));
}

MediaServer::MediaServer(int fd, std::uint16_t port, std::string prefix, std::string uiFolder,
                         std::function<void(std::string)> report,
                         std::chrono::milliseconds headDeadline)
    : fd_(fd),
      port_(port),
      prefix_(std::move(prefix)),
      uiFolder_(std::move(uiFolder)),
      report_(std::move(report)),
      headDeadline_(headDeadline) {
  annahme_ = std::thread([this] { annehmen(); });
}

MediaServer::~MediaServer() {
  halt_ = true;
  // Shutting the listening socket down wakes accept; shutting the connections down ends their
  // reads and sends, however slow the player that reads them.
  ::shutdown(fd_, SHUT_RDWR);
  annahme_.join();
  std::list<Verbindung> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& v : verbindungen_) ::shutdown(v.fd, SHUT_RDWR);
    all.splice(all.end(), verbindungen_);
  }
  for (auto& v : all) {
    v.thread.join();
    ::close(v.fd);
  }
  ::close(fd_);
}

std::string MediaServer::base() const {
  return "http://127.0.0.1:" + std::to_string(port_) + prefix_ + "/";
}

void MediaServer::annehmen() {
  while (!halt_) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (halt_) return;
      // Out of descriptors: wait a little rather than spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ::usleep(100 * 1000);
        continue;
      }
      return;
    }
    std::list<Verbindung> fertige;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = verbindungen_.begin(); it != verbindungen_.end();) {
      auto next = std::next(it);
      if (it->done) fertige.splice(fertige.end(), verbindungen_, it);
      it = next;
    }
    for (auto& v : fertige) {
      v.thread.join();
      ::close(v.fd);
    }
    if (halt_ || verbindungen_.size() >= kVerbindungenAtMost) {
      ::close(fd);
      continue;
    }
    auto& v = verbindungen_.emplace_back();
    v.fd = fd;
    v.thread = std::thread([this, &v] {
      serve(v.fd);
      // The descriptor stays open until the thread is joined, so that no shutdown at the end can
      // reach a descriptor the process has given to something else meanwhile.
      ::shutdown(v.fd, SHUT_RDWR);
      v.done = true;
    });
  }
}

void MediaServer::serve(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  // A connection whose request head has not come whole in time is let go: it holds a thread. The
  // time counts for the head as a whole, so that a head sent a byte at a time is let go as well.
  const auto deadline = std::chrono::steady_clock::now() + headDeadline_;
  std::string head;
  std::vector<char> buffer(kPiece);
  for (;;) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return;
    pollfd waitIt{fd, POLLIN, 0};
    const int bereit = ::poll(&waitIt, 1, static_cast<int>(rest.count()));
    if (bereit < 0 && errno == EINTR) continue;
    if (bereit <= 0) return;
    const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), kHeadAtMost), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    head.append(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t endAt = head.find("\r\n\r\n");
    if (endAt != std::string::npos) {
      head.resize(endAt);
      break;
    }
    if (head.size() > kHeadAtMost) return;
  }

  const auto request = readMediaHead(head);
  MediaAntwort antwort;
  if (request) {
    antwort = mediaAntwort(*request, prefix_, port_, uiFolder_);
  } else {
    antwort.status = 400;
    antwort.headers = {{"Content-Type", "text/plain"}, {"Content-Length", "0"}};
  }
  if (report_ && antwort.status >= 400) {
    // The prefix stays out of what is written: standard error may be read by others.
    std::string target = request ? request->target : std::string();
    if (target.starts_with(prefix_)) target.replace(0, prefix_.size(), "…");
    report_(std::to_string(antwort.status) + " " + (request ? request->method : "?") + " " +
            target);
  }
  const std::string zeilen = mediaHead(antwort);
  if (!sendAll(fd, zeilen.data(), zeilen.size()) || !antwort.withBody) return;

  const SchemeResponse& file = *antwort.body;
  std::uint64_t pos = antwort.opening;
  const std::uint64_t endAt = antwort.opening + antwort.length;
  const auto onset = std::chrono::steady_clock::now();
  while (pos < endAt && !halt_) {
    const std::uint64_t sent = pos - antwort.opening;
    if (sent > kFreiBytes) {
      const auto should =
          onset + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(double(sent - kFreiBytes) / kBytesProSecond));
      const auto now = std::chrono::steady_clock::now();
      if (should > now) {
        // In short naps, so that the end of the server waits for none of them long.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            should - now, std::chrono::milliseconds(20)));
        continue;
      }
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, endAt - pos));
    const char* blob = nullptr;
    std::size_t n = 0;
    if (file.stream) {
      // A file that changed since the answer began ends the connection short of its length,
      // which the player sees as the failed load it is.
      const auto readBack = file.stream->read(pos, buffer.data(), wanted);
      if (!readBack || *readBack == 0) return;
      blob = buffer.data();
      n = *readBack;
    } else {
      blob = file.body.data + pos;
      n = wanted;
    }
    if (!sendAll(fd, blob, n)) return;
    pos += n;
  }
}

}  // namespace wivo
