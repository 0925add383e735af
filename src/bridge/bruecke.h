#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corelink/kern_basis.h"
#include "corelink/page_delivery.h"
#include "dateien/drop_spur.h"
#include "fenster/fenster_steuerung.h"
#include "platform/main_queue.h"
#include "services/beendigung.h"
#include "services/drucken.h"
#include "util/json.h"

namespace wivo {

// The page's messages on the channel "wivo": window calls are carried out here and answered to
// the page, everything else goes to the core as a request line, with the files of the last drop
// when the page marked it so.
//
// Main thread only.
class Bruecke {
 public:
  // What developer mode adds: window calls that are not as documented are named on standard
  // error, and the page may start the core again.
  struct Entwickler {
    std::function<bool()> an;                      // whether developer mode is on
    std::function<void(std::string_view)> melden;  // one line on standard error
    std::function<void()> kernNeustarten;
  };

  // Everything given must outlive the component. `seite` is where answers and events for the
  // page go.
  Bruecke(MainQueue& queue, Beendigung& beendigung, FensterSteuerung& fenster, DropSpur& drop,
          KernBasis& kern, Drucken& drucken, PageDelivery& seite, Entwickler entwickler = {});
  Bruecke(const Bruecke&) = delete;
  Bruecke& operator=(const Bruecke&) = delete;

  // A message the page posted; nothing when its body was no text.
  void nachricht(std::optional<std::string_view> body);
  // A window call without its "fenster." prefix, carried out but not answered.
  void fensterAufruf(std::string_view befehl, const JsonObjekt& p);
  // The window's contents have their new size: replies to "max" that wait go, and a page that
  // is ready hears of it.
  void fensterGeaendert();
  // The window's state changed without a new size: replies that wait go, and a ready page hears
  // of a change of its maximised state.
  void zustandGeaendert();

  // Where the compositor places the window, the reply to "max" waits for its answer (a new size
  // or state) or, at the latest, kKompositorFrist, so that it tells the state the window has
  // rather than the one asked for: a compositor that tiles the window or lets it float without
  // a maximised state keeps it as it was.
  static constexpr double kKompositorFrist = 0.5;

 private:
  void maxAntwortAufschieben(std::string id);
  void maxAntwortenGeben();

  MainQueue& queue_;
  Beendigung& beendigung_;
  FensterSteuerung& fenster_;
  DropSpur& drop_;
  KernBasis& kern_;
  Drucken& drucken_;
  PageDelivery& seite_;
  const Entwickler entwickler_;
  // The ids of the "max" calls whose reply waits for the compositor, and the round of the last
  // wait, so that an earlier round's deadline leaves a later one's replies alone.
  std::vector<std::string> maxAntworten_;
  unsigned maxRunde_ = 0;
  // The print answer holds this weakly: it may come after the component is gone.
  const std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace wivo
