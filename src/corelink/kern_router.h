#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corelink/kern_base.h"
#include "util/json.h"

namespace wivo {

// The answer to a host question: absent, a text or a list of texts.
using Antwort = std::optional<std::variant<std::string, std::vector<std::string>>>;
using AntwortCallback = std::function<void(Antwort)>;

// What the core's lines reach. The application implements it.
class KernHandler {
 public:
  virtual ~KernHandler() = default;

  // Once the end is decided, the lines read before the quit but handled after it are left, and
  // answers that come later are not sent: the core has its quit line.
  virtual bool endDecided() const = 0;
  // The core asked to quit.
  virtual void beenden() = 0;
  // An interface call for the page: one JSON value, or empty for a call without an argument.
  virtual void anOberflaeche(std::string_view text) = 0;
  // The same for a payload whose line came with its block (KernZeile::block): `text` has at least
  // kZeilenHeadroom bytes in front of it and one behind it that may be overwritten while `block`
  // is held.
  virtual void anOberflaecheInBlock(std::string_view text, std::shared_ptr<char[]> /*block*/) {
    anOberflaeche(text);
  }
  // A "U" line whose payload is not one JSON value: it was dropped, not run in the page.
  virtual void zeileDiscarded(std::string_view /*zeile*/) {}
  // A host question; `antwort` is called once, now or later, on the main thread.
  virtual void hostFrage(std::string_view art, const JsonObject& p, AntwortCallback antwort) = 0;
};

// Routes each line from the core by its first byte: "U" to the page (or the quit), "H" to the
// host questions, whose answers go back to the core as "A" lines. Other lines are left.
//
// Main thread only.
class KernRouter {
 public:
  // `kern` takes the answers; both must outlive the router.
  KernRouter(KernHandler& handler, KernBase& kern) : handler_(handler), kern_(kern) {}
  KernRouter(const KernRouter&) = delete;
  KernRouter& operator=(const KernRouter&) = delete;

  // `zeile` is followed by kZeilenPadding readable bytes, as the channel hands its lines on.
  void route(const KernZeile& zeile);

 private:
  KernHandler& handler_;
  KernBase& kern_;
  // Answers hold this weakly: a dialog may end after the router is gone.
  const std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace wivo
