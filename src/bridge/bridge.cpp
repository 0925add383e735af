/*
 * Sorts the page's messages into window calls, which are carried out here and answered by id, and
 * all others, which become request lines for the core. Replies wait in two cases: a print call's
 * until printing is over, and that of "fenster.max" under a placing compositor until the window
 * reports a change or a deadline passes. Once the end is decided, messages are dropped and waiting
 * max replies are withheld.
 */
#include "bridge/bridge.h"

#include <string>
#include <utility>
#include <vector>

#include "bridge/message.h"
#include "window/farbe.h"

namespace wivo {

Bridge::Bridge(MainQueue& queue, Beendigung& beendigung, WindowControl& window, DropTracker& drop,
               KernBase& kern, Drucken& drucken, PageDelivery& seite, Developer developer)
    : queue_(queue),
      beendigung_(beendigung),
      window_(window),
      drop_(drop),
      kern_(kern),
      drucken_(drucken),
      seite_(seite),
      developer_(std::move(developer)) {}

void Bridge::message(std::optional<std::string_view> body) {
  // Once the end is decided the page has nothing more to say: messages it posted in the same
  // turn as its quit are not carried out.
  if (!body || beendigung_.decided()) return;
  std::string_view text = *body;

  std::optional<std::vector<std::string>> pfade;
  // The drop is taken before the text is classified, so a marked window call uses it up too.
  if (text.starts_with(kDropMark)) {
    text.remove_prefix(kDropMark.size());
    pfade = drop_.take(queue_.now());
  }

  if (auto call = readFensterAufruf(text)) {
    if (developer_.an && developer_.an() && developer_.report) {
      if (auto failure = fensterAufrufError(*call, true)) {
        developer_.report("window call: " + *failure);
      }
    }
    std::string id = call->id;
    if (call->method == kPrintMethod) {
      // Printing may end after this object is gone; the weak reference to alive_ then keeps the
      // callback from using it.
      drucken_.drucken([this, lives = std::weak_ptr<char>(alive_), id] {
        if (lives.lock()) seite_.call(druckAntwort(id));
      });
      return;
    }
    fensterAufruf(std::string_view(call->method).substr(kWindowPrefix.size()), call->p);
    // A command that ended the application ("beenden", or "zu" once the window may close) leaves
    // no page to answer.
    if (beendigung_.decided()) return;
    if (call->method == "fenster.max" && window_.compositorPlatziert()) {
      maxAntwortAufschieben(std::move(id));
      return;
    }
    seite_.call(fensterAntwort(id, window_.reportMax()));
    return;
  }

  const auto* p = pfade ? &*pfade : nullptr;
  // The size counts without the drop mark. Either way, an empty result sends nothing.
  if (text.size() >= kLargeMessage) {
    auto zeile = largeKernRequestZeile(text, p, kern_.zeilenBuffer(requestGroesse(text, p)));
    if (zeile) kern_.sendLarge(std::move(*zeile));
  } else if (auto zeile = kernRequestZeile(text, p)) {
    kern_.send(std::move(*zeile));
  }
}

void Bridge::fensterAufruf(std::string_view command, const JsonObject& p) {
  Window* window = window_.window();
  if (command == "bereit") {
    beendigung_.seiteBereit();
  } else if (command == "beenden") {
    beendigung_.beenden();
  } else if (command == kRestartMethod.substr(kWindowPrefix.size())) {
    // Like the two commands above, this one comes before the window check and so works without a
    // window.
    if (developer_.kernNeustarten) developer_.kernNeustarten();
  } else if (!window) {
    // Every other command acts on the window, which the launch makes before the page can speak.
  } else if (command == "min") {
    window_.minimise();
  } else if (command == "max") {
    window_.maxUmschalten();
  } else if (command == "zu") {
    window->performClose();
  } else if (command == "ziehen") {
    window_.ziehen(std::nullopt);
  } else if (command == "groesse") {
    window_.ziehen(textOf(p, "r"));
  } else if (command == "farbe") {
    if (auto text = textOf(p, "hg")) {
      if (auto colour = farbe(*text)) window->setBackground(*colour);
    }
  }
}

void Bridge::maxAntwortAufschieben(std::string id) {
  maxAntworten_.push_back(std::move(id));
  // Each new call makes older timers stale: if two calls set the round to 5 and then 6, the timer
  // holding 5 does nothing and the one holding 6 answers both.
  const unsigned roundNo = ++maxRound_;
  queue_.postAfter(kCompositorDeadline, [this, lives = std::weak_ptr<char>(alive_), roundNo] {
    if (lives.lock() && maxRound_ == roundNo) giveMaxAntworten();
  });
}

void Bridge::giveMaxAntworten() {
  if (beendigung_.decided()) return;
  // The list is emptied before the first reply, so no id is answered twice; a timer that fires
  // later finds nothing to do.
  for (const std::string& id : std::exchange(maxAntworten_, {})) {
    seite_.call(fensterAntwort(id, window_.reportMax()));
  }
}

void Bridge::windowChanged() {
  giveMaxAntworten();
  if (!beendigung_.bereit()) return;
  seite_.event("fenster", window_.reportMax() ? "{\"max\":true}" : "{\"max\":false}");
}

void Bridge::stateChanged() {
  giveMaxAntworten();
  if (!beendigung_.bereit()) return;
  // Unlike windowChanged, this sends the event only when maxChanged returns a value.
  if (auto max = window_.maxChanged()) {
    seite_.event("fenster", *max ? "{\"max\":true}" : "{\"max\":false}");
  }
}

}  // namespace wivo
