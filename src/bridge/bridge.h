#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corelink/kern_base.h"
#include "corelink/page_delivery.h"
#include "files/drop_tracker.h"
#include "platform/main_queue.h"
#include "services/beendigung.h"
#include "services/drucken.h"
#include "util/json.h"
#include "window/window_control.h"

namespace wivo {

// The page's messages on the channel "wivo": window calls are carried out here and answered to
// the page, everything else goes to the core as a request line, with the files of the last drop
// when the page marked it so.
//
// Main thread only.
class Bridge {
 public:
  // What developer mode adds: window calls that are not as documented are named on standard
  // error, and the page may start the core again.
  struct Developer {
    std::function<bool()> an;                      // whether developer mode is on
    std::function<void(std::string_view)> report;  // one line on standard error
    std::function<void()> kernNeustarten;
  };

  // Everything given must outlive the component. `seite` is where answers and events for the
  // page go.
  Bridge(MainQueue& queue, Beendigung& beendigung, WindowControl& window, DropTracker& drop,
         KernBase& kern, Drucken& drucken, PageDelivery& seite, Developer developer = {});
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A message the page posted; nothing when its body was no text.
  void message(std::optional<std::string_view> body);
  // A window call without its "fenster." prefix, carried out but not answered.
  void fensterAufruf(std::string_view command, const JsonObject& p);
  // The window's contents have their new size: replies to "max" that wait go, and a page that
  // is ready hears of it.
  void windowChanged();
  // The window's state changed without a new size: replies that wait go, and a ready page hears
  // of a change of its maximised state.
  void stateChanged();

  // Where the compositor places the window, the reply to "max" waits for its answer (a new size
  // or state) or, at the latest, kCompositorDeadline, so that it tells the state the window has
  // rather than the one asked for: a compositor that tiles the window or lets it float without
  // a maximised state keeps it as it was.
  static constexpr double kCompositorDeadline = 0.5;

 private:
  void maxAntwortAufschieben(std::string id);
  void giveMaxAntworten();

  MainQueue& queue_;
  Beendigung& beendigung_;
  WindowControl& window_;
  DropTracker& drop_;
  KernBase& kern_;
  Drucken& drucken_;
  PageDelivery& seite_;
  const Developer developer_;
  // The ids of the "max" calls whose reply waits for the compositor, and the round of the last
  // wait, so that an earlier round's deadline leaves a later one's replies alone.
  std::vector<std::string> maxAntworten_;
  unsigned maxRound_ = 0;
  // The print answer holds this weakly: it may come after the component is gone.
  const std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace wivo
