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
  FakeKern* kernObjekt = nullptr;
  std::vector<std::string> fehlerAusgabe;  // the lines the host wrote to standard error
  std::shared_ptr<App> app;

  explicit AppHarness(std::map<std::string, std::string> extraEnv = {},
                      std::string paketOrdner = "/nonexistent-package") {
    for (auto& [k, v] : extraEnv) env[k] = v;
    kern->log = &desktop.log;
    Umgebung umgebung{[this](std::string_view name) -> std::optional<std::string> {
                        auto it = env.find(std::string(name));
                        if (it == env.end()) return std::nullopt;
                        return it->second;
                      },
                      std::move(paketOrdner), "rechner.example",
                      [this](std::string_view zeile) { fehlerAusgabe.emplace_back(zeile); }};
    app = std::make_shared<App>(desktop, queue, std::move(umgebung), [this] {
      auto k = std::make_unique<FakeKern>(kern);
      kernObjekt = k.get();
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
  std::vector<std::string>& sent() { return kern->gesendet; }
  // Interface calls reach the page in later main-loop turns, one batch after the page has run
  // the one before; the page here runs every script at once.
  std::vector<std::string>& scripts() {
    do {
      queue.drain();
    } while (desktop.web && desktop.web->fertigMelden());
    return desktop.web->scripts;
  }
};

// The JSON texts that `scripts` hand to window.wivoEingang, in order, whatever form of script
// carried them.
inline std::vector<std::string> aufrufe(const std::vector<std::string>& scripts) {
  std::vector<std::string> texte;
  for (const auto& script : scripts) {
    // A batch is a list of calls of the page function that the script before it defines.
    if (script.starts_with("window.__wivoAufruf||")) continue;
    const bool stapel = script.starts_with("window.__wivoAufruf(");
    const std::string_view kAufruf = stapel ? "window.__wivoAufruf(" : "window.wivoEingang(";
    for (auto pos = script.find(kAufruf); pos != std::string::npos;
         pos = script.find(kAufruf, pos)) {
      pos += kAufruf.size();
      // The argument ends at the first parenthesis outside a JSON string.
      bool imText = false;
      std::size_t ende = pos;
      for (; ende < script.size(); ++ende) {
        const char c = script[ende];
        if (imText) {
          if (c == '\\') {
            ++ende;
          } else if (c == '"') {
            imText = false;
          }
        } else if (c == '"') {
          imText = true;
        } else if (c == ')') {
          break;
        }
      }
      texte.push_back(script.substr(pos, ende - pos));
      pos = ende;
    }
  }
  return texte;
}

// The JSON texts the page received through window.wivoEingang since the last call, in order.
// Runs the queued main-loop turns first, so that calls still waiting for delivery are counted.
inline std::vector<std::string> seite(AppHarness& h) {
  h.queue.drain();
  std::vector<std::string> texte = aufrufe(h.scripts());
  h.scripts().clear();
  return texte;
}

}  // namespace wivo::test
