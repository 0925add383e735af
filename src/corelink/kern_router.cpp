#include "corelink/kern_router.h"

#include "corelink/kern_basis.h"
#include "util/json_backend.h"

namespace wivo {
namespace {

// The channel's lines are checked for JSON where they lie.
static_assert(kZeilenPolster >= kJsonPolster);

constexpr std::string_view kBeendenPraefix = R"({"e":"beenden")";

// Writes A{"hid":<n>,"d":<answer>}, the hid as the JSON text it was read as; nothing when a text
// is not valid UTF-8.
std::optional<std::string> antwortZeile(std::string_view hid, const Antwort& antwort) {
  rapidjson::StringBuffer puffer;
  puffer.Put('A');
  JsonWriter w(puffer);
  w.StartObject();
  w.Key("hid");
  w.RawValue(hid.data(), hid.size(), rapidjson::kNumberType);
  w.Key("d");
  bool gut = true;
  if (!antwort) {
    w.Null();
  } else if (auto* text = std::get_if<std::string>(&*antwort)) {
    gut = w.String(text->data(), static_cast<rapidjson::SizeType>(text->size()));
  } else {
    w.StartArray();
    for (const auto& t : std::get<std::vector<std::string>>(*antwort)) {
      gut = gut && w.String(t.data(), static_cast<rapidjson::SizeType>(t.size()));
    }
    w.EndArray();
  }
  w.EndObject();
  if (!gut) return std::nullopt;
  return std::string(puffer.GetString(), puffer.GetSize());
}

}  // namespace

void KernRouter::route(const KernZeile& kernZeile) {
  const std::string_view zeile = kernZeile.text;
  if (zeile.empty() || handler_.endeBeschlossen()) return;
  const char art = zeile.front();
  const std::string_view nutzlast = zeile.substr(1);

  if (art == 'U') {
    if (nutzlast.starts_with(kBeendenPraefix)) {
      handler_.beenden();
      return;
    }
    // A payload that is not one JSON value would be run as script in the page; it is dropped
    // instead. The bare "U" line stays the call without an argument. A long line was checked
    // while it was read.
    if (!nutzlast.empty()) {
      const bool json = kernZeile.nutzlast == Nutzlast::Ungeprueft
                            ? istJsonWertGepolstert(nutzlast)
                            : kernZeile.nutzlast == Nutzlast::Json;
      if (!json) {
        handler_.zeileVerworfen(zeile);
        return;
      }
    }
    if (kernZeile.block) {
      handler_.anOberflaecheImBlock(nutzlast, kernZeile.block);
    } else {
      handler_.anOberflaeche(nutzlast);
    }
    return;
  }

  if (art == 'H') {
    auto frage = objektLesen(nutzlast);
    if (!frage) return;
    std::string hid = ganzzahlText(frage->werte, "hid").value_or("0");
    static const JsonObjekt kLeer;
    auto p = frage->verschachtelt.find("p");
    const JsonObjekt& parameter = p != frage->verschachtelt.end() ? p->second : kLeer;
    const std::string frageArt = textOder(frage->werte, "art");

    handler_.hostFrage(
        frageArt, parameter,
        [this, alive = std::weak_ptr<char>(alive_), hid = std::move(hid)](const Antwort& antwort) {
          auto zeile = antwortZeile(hid, antwort);
          if (!zeile || alive.expired() || handler_.endeBeschlossen()) return;
          kern_.senden(std::move(*zeile));
        });
  }
}

}  // namespace wivo
