#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fake_queue.h"

namespace wivo::test {

// An App on the fake desktop with a fake core, a scripted environment and a virtual clock.
using Env = std::map<std::string, std::string>;

struct AppHarness {
  FakeDesktop desktop;
  FakeQueue queue;
  std::map<std::string, std::string> env{{"LANG", "de_DE.UTF-8"}, {"HOME", "/nonexistent-home"}};
  std::shared_ptr<FakeKern::Shared> kern = std::make_shared<FakeKern::Shared>();
  FakeKern* kernObject = nullptr;
  std::vector<std::string> errorOutput;  // the lines the host wrote to standard error
  std::shared_ptr<App> app;

  explicit AppHarness(std::map<std::string, std::string> extraEnv = {},
                      std::string packageFolder = "/nonexistent-package") {
    for (auto& [k, v] : extraEnv) env[k] = v;
    kern->log = &desktop.log;
    Environment environment{[this](std::string_view name) -> std::optional<std::string> {
                              auto it = env.find(std::string(name));
                              if (it == env.end()) return std::nullopt;
                              return it->second;
                            },
                            std::move(packageFolder), "rechner.example",
                            [this](std::string_view zeile) { errorOutput.emplace_back(zeile); }};
    app = std::make_shared<App>(desktop, queue, std::move(environment), [this] {
      auto k = std::make_unique<FakeKern>(kern);
      kernObject = k.get();
      return k;
    });
    desktop.delegate = app.get();
  }

  // Runs the launch sequence and drains the queue.
  AppHarness& launched() {
    app->applicationDidFinishLaunching();
    queue.drain();
    return *this;
  }

  FakeWindow& window() { return *desktop.window; }
  FakeWebView& web() { return *desktop.web; }
  std::vector<std::string>& sent() { return kern->sent; }
  // Interface calls reach the page in later main-loop turns, one batch after the page has run
  // the one before; the page here runs every script at once.
  std::vector<std::string>& scripts() {
    do {
      queue.drain();
    } while (desktop.web && desktop.web->reportDone());
    return desktop.web->scripts;
  }
};

// The JSON texts that `scripts` hand to window.wivoEingang, in order, whatever form of script
// carried them.
inline std::vector<std::string> calls(const std::vector<std::string>& scripts) {
  std::vector<std::string> texts;
  for (const auto& script : scripts) {
    // A batch is a list of calls of the page function that the script before it defines.
    if (script.starts_with("window.__wivoAufruf||")) continue;
    const bool batch = script.starts_with("window.__wivoAufruf(");
    const std::string_view kCall = batch ? "window.__wivoAufruf(" : "window.wivoEingang(";
    for (auto pos = script.find(kCall); pos != std::string::npos; pos = script.find(kCall, pos)) {
      pos += kCall.size();
      // The argument ends at the first parenthesis outside a JSON string.
      bool inText = false;
      std::size_t endAt = pos;
      for (; endAt < script.size(); ++endAt) {
        const char c = script[endAt];
        if (inText) {
          if (c == '\\') {
            ++endAt;
          } else if (c == '"') {
            inText = false;
          }
        } else if (c == '"') {
          inText = true;
        } else if (c == ')') {
          break;
        }
      }
      texts.push_back(script.substr(pos, endAt - pos));
      pos = endAt;
    }
  }
  return texts;
}

// The JSON texts the page received through window.wivoEingang since the last call, in order.
// Runs the queued main-loop turns first, so that calls still waiting for delivery are counted.
inline std::vector<std::string> seite(AppHarness& h) {
  h.queue.drain();
  std::vector<std::string> texts = calls(h.scripts());
  h.scripts().clear();
  return texts;
}

}  // namespace wivo::test
