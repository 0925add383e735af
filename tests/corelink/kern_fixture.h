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
class Package {
 public:
  // Without a fixture the folder stays empty.
  explicit Package(const std::string& fixture = {}) {
    if (!fixture.empty()) {
      std::filesystem::create_symlink(std::string(WIVO_FIXTURE_DIR) + "/" + fixture, kern());
    }
  }

  std::string folder() const { return folder_.path().string(); }
  std::string kern() const { return folder() + "/" + kKernName; }

 private:
  support::TempFolder folder_{"wivo-kern"};
};

// The main queue of the tests, which also counts what was posted to it from any thread.
class CountQueue final : public MainQueue {
 public:
  void post(Task task) override {
    ++posted;
    inner.post(std::move(task));
  }
  void postAfter(double seconds, Task task) override { inner.postAfter(seconds, std::move(task)); }
  double now() const override { return inner.now(); }
  std::unique_ptr<Watch> watchReadable(int fd, Task readable) override {
    return direct ? inner.watchReadable(fd, std::move(readable)) : nullptr;
  }

  FakeQueue inner;
  // The Kern may read short lines on the main thread; without, every line comes through the
  // reader thread and a posted task.
  bool direct = true;
  std::atomic<int> posted{0};
};

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point opening) {
  return std::chrono::duration<double>(Clock::now() - opening).count();
}

// A started core with its callbacks recording on the test thread, which plays the main thread.
class KernTest : public ::testing::Test {
 protected:
  void start(const std::string& fixture) {
    // As in the host, which lets the channel write short lines from the caller's thread.
    std::signal(SIGPIPE, SIG_IGN);
    package_ = std::make_unique<Package>(fixture);
    kern = std::make_unique<Kern>(queue, package_->folder());
    kern->zeileReceived = [this](std::string_view zeile) {
      if (std::this_thread::get_id() != mainThread) foreignThreads = true;
      zeilen.emplace_back(zeile);
    };
    kern->ended = [this] {
      if (std::this_thread::get_id() != mainThread) foreignThreads = true;
      runsOnEnd = kern->runs();
      ++endAll;
    };
    const auto failure = kern->start();
    ASSERT_FALSE(failure.has_value()) << failure->description;
  }

  // Runs the main queue until `done` holds; false when `seconds` passed first.
  bool pump(const std::function<bool()>& done, double seconds = 20) {
    const auto opening = Clock::now();
    while (!done()) {
      if (secondsSince(opening) > seconds) return false;
      queue.inner.waitAndDrain(0.02);
    }
    return true;
  }

  // Runs the main queue for a while, for checks that something does not happen.
  void pumpFor(double seconds) {
    pump([] { return false; }, seconds);
  }

  bool hatZeile(const std::string& zeile) const {
    return std::find(zeilen.begin(), zeilen.end(), zeile) != zeilen.end();
  }

  // The test sends the fixture its bytes, to write in one write.
  void writeLet(std::string_view bytes) { kern->send("x" + support::hex(bytes)); }

  const std::thread::id mainThread = std::this_thread::get_id();
  CountQueue queue;
  std::unique_ptr<Package> package_;
  std::unique_ptr<Kern> kern;
  std::vector<std::string> zeilen;
  int endAll = 0;
  bool runsOnEnd = true;
  bool foreignThreads = false;
};

}  // namespace wivo::test
