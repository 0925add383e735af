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

class MediaServer {
 public:
  // Binds 127.0.0.1 on a port the system chooses and serves `uiFolder` from a thread of its own;
  // nothing when no socket could be had. `report` (may be empty) hears, on a server thread, one
  // line for every request that was refused or named no file. A connection whose request head
  // has not come whole within `headDeadline` of its start is closed unanswered.
  static std::unique_ptr<MediaServer> start(
      std::string uiFolder, std::function<void(std::string)> report = {},
      std::chrono::milliseconds headDeadline = std::chrono::seconds(10));
  // Stops accepting, ends every open answer and joins every thread.
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // "http://127.0.0.1:<port>/<prefix>/": a page's media address is this followed by its path in
  // the interface folder.
  std::string base() const;
  std::uint16_t port() const { return port_; }

 private:
  MediaServer(int fd, std::uint16_t port, std::string prefix, std::string uiFolder,
              std::function<void(std::string)> report, std::chrono::milliseconds headDeadline);
  void annehmen();
  void serve(int fd);

  // At most this many answers run at once; a connection beyond them is closed unanswered.
  static constexpr std::size_t kVerbindungenAtMost = 32;

  struct Verbindung {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  const int fd_;
  const std::uint16_t port_;
  const std::string prefix_;
  const std::string uiFolder_;
  const std::function<void(std::string)> report_;
  const std::chrono::milliseconds headDeadline_;
  std::atomic<bool> halt_{false};
  std::mutex mutex_;
  std::list<Verbindung> verbindungen_;  // guarded by mutex_
  std::thread annahme_;
};

}  // namespace wivo
