#include "services/medien_server.h"
#include "shell/app.h"
#include "shell/entwickler.h"
#include "util/json.h"

namespace wivo {

void App::mediaAddressRequested() {
  if (!web) return;
  if (!medien_) {
    std::function<void(std::string)> bericht;
    // What the server refused is the developer's business: it tells why a media file is missing.
    if (entwicklerModus(umgebung())) {
      std::weak_ptr<App> schwach = weak_from_this();
      bericht = [schwach, &queue = queue()](std::string zeile) {
        queue.post([schwach, zeile = std::move(zeile)] {
          if (auto app = schwach.lock()) app->melden("media: " + zeile);
        });
      };
    }
    medien_ = MedienServer::starten(uiOrdner(), std::move(bericht));
    if (!medien_) {
      melden("media files cannot be served: no loopback socket");
      return;
    }
  }
  const auto basis = jsonText(medien_->basis());
  web->evaluateJavaScript("window.__wivoMedien && window.__wivoMedien(" + *basis + ")");
}

}  // namespace wivo
