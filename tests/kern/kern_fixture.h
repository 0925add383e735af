#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corelink/kern.h"
#include "tests/support/fake_queue.h"
#include "tests/support/files.h"
#include "tests/support/hex.h"

namespace wivo::test {

// A package folder in the temporary folder, holding a fixture program as the core.
class Paket {
 public:
  // Without a fixture the folder stays empty.
  explicit Paket(const std::string& fixture = {}) {
    if (!fixture.empty()) {
      std::filesystem::create_symlink(std::string(WIVO_FIXTURE_DIR) + "/" + fixture, kern());
    }
  }

  std::string ordner() const { return ordner_.path().string(); }
  std::string kern() const { return ordner() + "/" + kKernName; }

 private:
  support::TempFolder ordner_{"wivo-kern"};
};

// The main queue of the tests, which also counts what was posted to it from any thread.
class ZaehlQueue final : public MainQueue {
 public:
  void post(Task task) override {
    ++gepostet;
    inner.post(std::move(task));
  }
  void postAfter(double seconds, Task task) override { inner.postAfter(seconds, std::move(task)); }
  double now() const override { return inner.now(); }
  std::unique_ptr<Watch> watchReadable(int fd, Task readable) override {
    return direkt ? inner.watchReadable(fd, std::move(readable)) : nullptr;
  }

  FakeQueue inner;
  // The Kern may read short lines on the main thread; without, every line comes through the
  // reader thread and a posted task.
  bool direkt = true;
  std::atomic<int> gepostet{0};
};

using Uhr = std::chrono::steady_clock;

inline double sekundenSeit(Uhr::time_point anfang) {
  return std::chrono::duration<double>(Uhr::now() - anfang).count();
}

// A started core with its callbacks recording on the test thread, which plays the main thread.
class KernTest : public ::testing::Test {
 protected:
  void starte(const std::string& fixture) {
    // As in the host, which lets the channel write short lines from the caller's thread.
    std::signal(SIGPIPE, SIG_IGN);
    paket_ = std::make_unique<Paket>(fixture);
    kern = std::make_unique<Kern>(queue, paket_->ordner());
    kern->zeileEmpfangen = [this](std::string_view zeile) {
      if (std::this_thread::get_id() != hauptThread) fremdeThreads = true;
      zeilen.emplace_back(zeile);
    };
    kern->beendet = [this] {
      if (std::this_thread::get_id() != hauptThread) fremdeThreads = true;
      laeuftBeimEnde = kern->laeuft();
      ++enden;
    };
    const auto fehler = kern->starten();
    ASSERT_FALSE(fehler.has_value()) << fehler->description;
  }

  // Runs the main queue until `fertig` holds; false when `sekunden` passed first.
  bool pumpe(const std::function<bool()>& fertig, double sekunden = 20) {
    const auto anfang = Uhr::now();
    while (!fertig()) {
      if (sekundenSeit(anfang) > sekunden) return false;
      queue.inner.waitAndDrain(0.02);
    }
    return true;
  }

  // Runs the main queue for a while, for checks that something does not happen.
  void pumpeFuer(double sekunden) {
    pumpe([] { return false; }, sekunden);
  }

  bool hatZeile(const std::string& zeile) const {
    return std::find(zeilen.begin(), zeilen.end(), zeile) != zeilen.end();
  }

  // The test sends the fixture its bytes, to write in one write.
  void schreibLassen(std::string_view bytes) { kern->senden("x" + support::hex(bytes)); }

  const std::thread::id hauptThread = std::this_thread::get_id();
  ZaehlQueue queue;
  std::unique_ptr<Paket> paket_;
  std::unique_ptr<Kern> kern;
  std::vector<std::string> zeilen;
  int enden = 0;
  bool laeuftBeimEnde = true;
  bool fremdeThreads = false;
};

}  // namespace wivo::test
