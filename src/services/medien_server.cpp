#include "services/medien_server.h"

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

#include "services/medien.h"

namespace wivo {

namespace {

// A request head larger than this is no player's; the connection is closed.
constexpr std::size_t kKopfHoechstens = 16 * 1024;
// The body goes out in pieces of this size: what an answer holds in memory, however long the file.
constexpr std::size_t kStueck = 64 * 1024;
// After its first bytes an answer goes out no faster than this. WebKit reads a media answer as
// fast as it comes and its network process holds much of what it has not passed on: unpaced, a
// 1 GiB file raised its processes' peak by 370 MiB, paced at 32 MiB/s by 210, at 8 MiB/s by 120
// (docs/benchmarks.md). 8 MiB/s (64 Mbit/s) is still several times what the media a page plays
// need (high-definition video 5-20 Mbit/s); the first bytes after a seek come at once.
constexpr std::uint64_t kFreiBytes = 4 * 1024 * 1024;
constexpr double kBytesProSekunde = 8.0 * 1024 * 1024;

bool allesSenden(int fd, const char* daten, std::size_t laenge) {
  while (laenge > 0) {
    const ssize_t n = ::send(fd, daten, laenge, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    daten += n;
    laenge -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<MedienServer> MedienServer::starten(std::string uiOrdner,
                                                    std::function<void(std::string)> melden,
                                                    std::chrono::milliseconds kopfFrist) {
  auto praefix = medienPraefix();
  if (!praefix) return nullptr;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = 0;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t laenge = sizeof adresse;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&adresse), &laenge) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<MedienServer>(new MedienServer(fd, ntohs(adresse.sin_port),
                                                        std::move(*praefix), std::move(uiOrdner),
                                                        std::move(melden), kopfFrist));
}

MedienServer::MedienServer(int fd, std::uint16_t port, std::string praefix, std::string uiOrdner,
                           std::function<void(std::string)> melden,
                           std::chrono::milliseconds kopfFrist)
    : fd_(fd),
      port_(port),
      praefix_(std::move(praefix)),
      uiOrdner_(std::move(uiOrdner)),
      melden_(std::move(melden)),
      kopfFrist_(kopfFrist) {
  annahme_ = std::thread([this] { annehmen(); });
}

MedienServer::~MedienServer() {
  halt_ = true;
  // Shutting the listening socket down wakes accept; shutting the connections down ends their
  // reads and sends, however slow the player that reads them.
  ::shutdown(fd_, SHUT_RDWR);
  annahme_.join();
  std::list<Verbindung> alle;
  {
    std::lock_guard<std::mutex> sperre(mutex_);
    for (auto& v : verbindungen_) ::shutdown(v.fd, SHUT_RDWR);
    alle.splice(alle.end(), verbindungen_);
  }
  for (auto& v : alle) {
    v.faden.join();
    ::close(v.fd);
  }
  ::close(fd_);
}

std::string MedienServer::basis() const {
  return "http://127.0.0.1:" + std::to_string(port_) + praefix_ + "/";
}

void MedienServer::annehmen() {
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
    std::lock_guard<std::mutex> sperre(mutex_);
    for (auto it = verbindungen_.begin(); it != verbindungen_.end();) {
      auto naechste = std::next(it);
      if (it->fertig) fertige.splice(fertige.end(), verbindungen_, it);
      it = naechste;
    }
    for (auto& v : fertige) {
      v.faden.join();
      ::close(v.fd);
    }
    if (halt_ || verbindungen_.size() >= kVerbindungenHoechstens) {
      ::close(fd);
      continue;
    }
    auto& v = verbindungen_.emplace_back();
    v.fd = fd;
    v.faden = std::thread([this, &v] {
      bedienen(v.fd);
      // The descriptor stays open until the thread is joined, so that no shutdown at the end can
      // reach a descriptor the process has given to something else meanwhile.
      ::shutdown(v.fd, SHUT_RDWR);
      v.fertig = true;
    });
  }
}

void MedienServer::bedienen(int fd) {
  const int eins = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);

  // A connection whose request head has not come whole in time is let go: it holds a thread. The
  // time counts for the head as a whole, so that a head sent a byte at a time is let go as well.
  const auto frist = std::chrono::steady_clock::now() + kopfFrist_;
  std::string kopf;
  std::vector<char> puffer(kStueck);
  for (;;) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        frist - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return;
    pollfd warten{fd, POLLIN, 0};
    const int bereit = ::poll(&warten, 1, static_cast<int>(rest.count()));
    if (bereit < 0 && errno == EINTR) continue;
    if (bereit <= 0) return;
    const ssize_t n = ::recv(fd, puffer.data(), std::min(puffer.size(), kKopfHoechstens), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    kopf.append(puffer.data(), static_cast<std::size_t>(n));
    const std::size_t ende = kopf.find("\r\n\r\n");
    if (ende != std::string::npos) {
      kopf.resize(ende);
      break;
    }
    if (kopf.size() > kKopfHoechstens) return;
  }

  const auto anfrage = medienKopfLesen(kopf);
  MedienAntwort antwort;
  if (anfrage) {
    antwort = medienAntwort(*anfrage, praefix_, port_, uiOrdner_);
  } else {
    antwort.status = 400;
    antwort.headers = {{"Content-Type", "text/plain"}, {"Content-Length", "0"}};
  }
  if (melden_ && antwort.status >= 400) {
    // The prefix stays out of what is written: standard error may be read by others.
    std::string ziel = anfrage ? anfrage->ziel : std::string();
    if (ziel.starts_with(praefix_)) ziel.replace(0, praefix_.size(), "…");
    melden_(std::to_string(antwort.status) + " " + (anfrage ? anfrage->methode : "?") + " " + ziel);
  }
  const std::string zeilen = medienKopf(antwort);
  if (!allesSenden(fd, zeilen.data(), zeilen.size()) || !antwort.mitKoerper) return;

  const SchemeResponse& datei = *antwort.koerper;
  std::uint64_t pos = antwort.anfang;
  const std::uint64_t ende = antwort.anfang + antwort.laenge;
  const auto beginn = std::chrono::steady_clock::now();
  while (pos < ende && !halt_) {
    const std::uint64_t gesendet = pos - antwort.anfang;
    if (gesendet > kFreiBytes) {
      const auto soll =
          beginn +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(double(gesendet - kFreiBytes) / kBytesProSekunde));
      const auto jetzt = std::chrono::steady_clock::now();
      if (soll > jetzt) {
        // In short naps, so that the end of the server waits for none of them long.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            soll - jetzt, std::chrono::milliseconds(20)));
        continue;
      }
    }
    const auto gewollt = static_cast<std::size_t>(std::min<std::uint64_t>(kStueck, ende - pos));
    const char* daten = nullptr;
    std::size_t n = 0;
    if (datei.stream) {
      // A file that changed since the answer began ends the connection short of its length,
      // which the player sees as the failed load it is.
      const auto gelesen = datei.stream->read(pos, puffer.data(), gewollt);
      if (!gelesen || *gelesen == 0) return;
      daten = puffer.data();
      n = *gelesen;
    } else {
      daten = datei.body.data + pos;
      n = gewollt;
    }
    if (!allesSenden(fd, daten, n)) return;
    pos += n;
  }
}

}  // namespace wivo
