#pragma once

// The loopback server for the page's media (services/medien.h has its decisions). It is started
// on the page's first media address, not before: a run whose page plays nothing opens no socket.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace wivo {

class MedienServer {
 public:
  // Binds 127.0.0.1 on a port the system chooses and serves `uiOrdner` from a thread of its own;
  // nothing when no socket could be had. `melden` (may be empty) hears, on a server thread, one
  // line for every request that was refused or named no file. A connection whose request head
  // has not come whole within `kopfFrist` of its start is closed unanswered.
  static std::unique_ptr<MedienServer> starten(
      std::string uiOrdner, std::function<void(std::string)> melden = {},
      std::chrono::milliseconds kopfFrist = std::chrono::seconds(10));
  // Stops accepting, ends every open answer and joins every thread.
  ~MedienServer();
  MedienServer(const MedienServer&) = delete;
  MedienServer& operator=(const MedienServer&) = delete;

  // "http://127.0.0.1:<port>/<prefix>/": a page's media address is this followed by its path in
  // the interface folder.
  std::string basis() const;
  std::uint16_t port() const { return port_; }

 private:
  MedienServer(int fd, std::uint16_t port, std::string praefix, std::string uiOrdner,
               std::function<void(std::string)> melden, std::chrono::milliseconds kopfFrist);
  void annehmen();
  void bedienen(int fd);

  // At most this many answers run at once; a connection beyond them is closed unanswered.
  static constexpr std::size_t kVerbindungenHoechstens = 32;

  struct Verbindung {
    int fd = -1;
    std::thread faden;
    std::atomic<bool> fertig{false};
  };

  const int fd_;
  const std::uint16_t port_;
  const std::string praefix_;
  const std::string uiOrdner_;
  const std::function<void(std::string)> melden_;
  const std::chrono::milliseconds kopfFrist_;
  std::atomic<bool> halt_{false};
  std::mutex mutex_;
  std::list<Verbindung> verbindungen_;  // guarded by mutex_
  std::thread annahme_;
};

}  // namespace wivo
