#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "corelink/json.h"
#include "shell/app.h"

namespace wivo {
namespace {

constexpr std::string_view kBeendenPraefix = R"({"e":"beenden")";
constexpr std::string_view kAufrufAnfang = "window.wivoEingang && window.wivoEingang(";
constexpr std::string_view kVersuch = "try{";
constexpr std::string_view kFang = "}catch(e){setTimeout(function(){throw e})};";
constexpr std::size_t kPufferGrenze = 8u << 20;

// Writes A{"hid":<n>,"d":<answer>}; nothing when a text is not valid UTF-8.
std::optional<std::string> antwortZeile(long long hid, const Antwort& antwort) {
  using Schreiber = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                      rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;
  rapidjson::StringBuffer puffer;
  puffer.Put('A');
  Schreiber w(puffer);
  w.StartObject();
  w.Key("hid");
  w.Int64(hid);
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

void App::vomKern(std::string_view zeile) {
  if (zeile.empty()) return;
  const char art = zeile.front();
  const std::string_view nutzlast = zeile.substr(1);

  if (art == 'U') {
    if (nutzlast.starts_with(kBeendenPraefix)) {
      beenden();
      return;
    }
    // A payload that is not one JSON value would be run as script in the page; it is dropped
    // instead. The bare "U" line stays the call without an argument.
    if (!nutzlast.empty() && !istJsonWert(nutzlast)) return;
    anOberflaeche(nutzlast);
    return;
  }

  if (art == 'H') {
    auto frage = objektLesen(nutzlast);
    if (!frage) return;
    const long long hid = ganzzahlVon(frage->werte, "hid").value_or(0);
    static const JsonObjekt kLeer;
    auto p = frage->verschachtelt.find("p");
    const JsonObjekt& parameter = p != frage->verschachtelt.end() ? p->second : kLeer;
    const std::string frageArt = textOder(frage->werte, "art");

    std::weak_ptr<App> schwach = weak_from_this();
    hostFrage(frageArt, parameter, [schwach, hid](Antwort antwort) {
      auto zeile = antwortZeile(hid, antwort);
      if (!zeile) return;
      if (auto app = schwach.lock()) app->kern->senden(std::move(*zeile));
    });
  }
}

// Every call is collected and delivered in the next turn of the main loop, so a burst of lines
// from the core costs one script evaluation instead of one each. Each call keeps its own try, and
// a failure is rethrown from a timer: it neither stops the calls after it nor vanishes from the
// page's console. A lone call is evaluated in its plain form.
void App::anOberflaeche(std::string_view text) {
  if (!web) return;
  if (seitenAufrufe_ == 0) {
    std::weak_ptr<App> schwach = weak_from_this();
    queue().post([schwach] {
      if (auto app = schwach.lock()) app->seiteAusliefern();
    });
  }
  seitenPuffer_.append(kVersuch).append(kAufrufAnfang).append(text).append(")").append(kFang);
  ++seitenAufrufe_;
  // A very large backlog goes out at once rather than growing one script without bound.
  if (seitenPuffer_.size() >= kPufferGrenze) seiteAusliefern();
}

void App::seiteAusliefern() {
  if (seitenAufrufe_ == 0 || !web) return;
  std::string_view skript = seitenPuffer_;
  if (seitenAufrufe_ == 1) {
    skript.remove_prefix(kVersuch.size());
    skript.remove_suffix(kFang.size());
  }
  web->evaluateJavaScript(skript);
  seitenPuffer_.clear();
  if (seitenPuffer_.capacity() > kPufferGrenze) seitenPuffer_.shrink_to_fit();
  seitenAufrufe_ = 0;
}

void App::ereignis(std::string_view name, std::string_view d) {
  std::string text;
  text.reserve(name.size() + d.size() + 14);
  text.append(R"({"e":")").append(name).append(R"(","d":)").append(d).push_back('}');
  anOberflaeche(text);
}

}  // namespace wivo
