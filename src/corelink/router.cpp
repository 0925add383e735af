#include <algorithm>

#include "shell/app.h"
#include "util/json.h"
#include "util/json_backend.h"

namespace wivo {
namespace {

// The channel's lines are checked for JSON where they lie.
static_assert(kZeilenPolster >= kJsonPolster);

constexpr std::string_view kBeendenPraefix = R"({"e":"beenden")";
constexpr std::string_view kAufrufAnfang = "window.wivoEingang && window.wivoEingang(";
// A batch is a plain list of calls of one page function, each with its JSON payload: the script
// engine reads such a list with its JSON reader instead of compiling it, which makes a batch about
// five times cheaper for the page than any script that wraps its calls in code of its own. The
// function is defined by a short script sent before each batch; it makes the guarded call in its
// own try, and rethrows a failure from a timer, so that one failing call neither stops the calls
// after it nor vanishes from the console.
constexpr std::string_view kStapelAufruf = "window.__wivoAufruf(";
constexpr std::string_view kStapelFunktion =
    "window.__wivoAufruf||Object.defineProperty(window,\"__wivoAufruf\",{configurable:true,"
    "value:function(){try{window.wivoEingang&&window.wivoEingang.apply(window,arguments)}"
    "catch(e){setTimeout(function(){throw e})}}});";
// Calls per batch are cut at about this many bytes: large enough that a flood of short lines
// costs few evaluations, small enough that one batch keeps the page busy for a few tens of ms.
constexpr std::size_t kStapelGrenze = 512u << 10;
// While more than this waits for the page, the core's lines are held back in the channel.
constexpr std::size_t kRueckstauGrenze = 4u << 20;

// The plain form of one call, in a buffer of its exact size.
GrosserText einzelAufruf(std::string_view text) {
  GrosserText skript(kAufrufAnfang.size() + text.size() + 1);
  skript.anhaengen(kAufrufAnfang);
  skript.anhaengen(text);
  skript.anhaengen(")");
  return skript;
}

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

void App::vomKern(std::string_view zeile) {
  // Lines read before the quit but handled after it are left: the core has its quit line.
  if (zeile.empty() || endeBeschlossen()) return;
  const char art = zeile.front();
  const std::string_view nutzlast = zeile.substr(1);

  if (art == 'U') {
    if (nutzlast.starts_with(kBeendenPraefix)) {
      beenden();
      return;
    }
    // A payload that is not one JSON value would be run as script in the page; it is dropped
    // instead. The bare "U" line stays the call without an argument.
    if (!nutzlast.empty() && !istJsonWertGepolstert(nutzlast)) return;
    anOberflaeche(nutzlast);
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

    std::weak_ptr<App> schwach = weak_from_this();
    hostFrage(frageArt, parameter, [schwach, hid = std::move(hid)](Antwort antwort) {
      auto zeile = antwortZeile(hid, antwort);
      if (!zeile) return;
      if (auto app = schwach.lock(); app && !app->endeBeschlossen()) {
        app->kern->senden(std::move(*zeile));
      }
    });
  }
}

// A call goes to the page at once when nothing is on its way there; calls that come while the
// page runs a script are gathered into batches, handed over one at a time as the page finishes
// the one before, so the page's own timers and input keep running between batches while the core
// floods. A lone call keeps its plain form.
void App::anOberflaeche(std::string_view text) {
  if (!web) return;
  if (text.size() >= kStapelGrenze) {
    stapelSchliessen();
    GrosserText skript = einzelAufruf(text);
    seitenRueckstand_ += skript.sicht().size();
    seitenStapel_.push_back({{}, std::move(skript)});
  } else {
    const std::size_t groesse = kStapelAufruf.size() + text.size() + 2;
    if (seitenAufrufe_ > 0 && seitenPuffer_.size() + groesse > kStapelGrenze) stapelSchliessen();
    if (seitenAufrufe_ == 0) seitenPuffer_.reserve(kStapelGrenze);
    seitenPuffer_.append(kStapelAufruf).append(text).append(");");
    seitenRueckstand_ += groesse;
    ++seitenAufrufe_;
  }
  // The page is behind: the core's lines stay in the channel, which stops reading once its own
  // limit is reached, instead of piling up here without bound.
  if (seitenRueckstand_ > kRueckstauGrenze && !kernAngehalten_ && kern) {
    kernAngehalten_ = true;
    kern->anhalten();
  }
  seiteAusliefern();
}

void App::stapelSchliessen() {
  if (seitenAufrufe_ == 0) return;
  if (seitenAufrufe_ == 1) {
    const std::string_view text =
        std::string_view(seitenPuffer_)
            .substr(kStapelAufruf.size(), seitenPuffer_.size() - kStapelAufruf.size() - 2);
    GrosserText skript = einzelAufruf(text);
    seitenRueckstand_ = seitenRueckstand_ + skript.sicht().size() - seitenPuffer_.size();
    seitenStapel_.push_back({{}, std::move(skript)});
    seitenPuffer_.clear();
  } else {
    seitenStapel_.push_back({std::move(seitenPuffer_), {}});
    seitenPuffer_ = std::string();
  }
  seitenAufrufe_ = 0;
}

void App::seiteAusliefern() {
  if (seiteUnterwegs_ || !web) return;
  if (seitenStapel_.empty()) stapelSchliessen();
  if (seitenStapel_.empty()) return;
  const SeitenSkript skript = std::move(seitenStapel_.front());
  seitenStapel_.pop_front();
  seitenRueckstand_ -= std::min(seitenRueckstand_, skript.sicht().size());
  if (kernAngehalten_ && seitenRueckstand_ < kRueckstauGrenze / 4) {
    kernAngehalten_ = false;
    if (kern) kern->fortsetzen();
  }
  seiteUnterwegs_ = true;
  // Scripts run in the order they are handed over, so the function is there for the batch even
  // in a page that has just been loaded.
  if (skript.stapel()) web->evaluateJavaScript(kStapelFunktion);
  std::weak_ptr<App> schwach = weak_from_this();
  web->evaluateJavaScript(skript.sicht(), [schwach, runde = seitenRunde_] {
    auto app = schwach.lock();
    // A completion from a web process that has since died is no longer awaited.
    if (!app || app->seitenRunde_ != runde) return;
    app->seiteUnterwegs_ = false;
    app->seiteAusliefern();
  });
}

void App::seiteVerloren() {
  // The scripts that were running died with the web process, and their completions may never
  // come; the next batch goes to the reloaded page.
  ++seitenRunde_;
  seiteUnterwegs_ = false;
  seiteAusliefern();
}

void App::ereignis(std::string_view name, std::string_view d) {
  std::string text;
  text.reserve(name.size() + d.size() + 14);
  text.append(R"({"e":")").append(name).append(R"(","d":)").append(d).push_back('}');
  anOberflaeche(text);
}

}  // namespace wivo
