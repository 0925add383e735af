#include "bridge/nachricht.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <limits>

#include "corelink/json_dom.h"

namespace wivo {
namespace {

// Messages are classified on the main thread one at a time; keeping one parser keeps its buffers
// between messages, which matters for large ones.
simdjson::dom::parser& parser() {
  static thread_local simdjson::dom::parser p;
  return p;
}

bool gueltigesUtf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

bool passtInRapidJson(std::string_view text) {
  return text.size() <= std::numeric_limits<rapidjson::SizeType>::max();
}

}  // namespace

bool kannFensterAufrufSein(std::string_view text) {
  const auto erstes = text.find_first_not_of(" \t\n\r");
  if (erstes == std::string_view::npos || text[erstes] != '{') return false;
  // Only a \u escape can spell a letter or the dot of "m" or "fenster." in disguise; every other
  // escape stands for a character that neither of them contains.
  if (text.find("\\u") != std::string_view::npos) return true;
  return text.find(kFensterPraefix) != std::string_view::npos &&
         text.find("\"m\"") != std::string_view::npos;
}

std::optional<FensterAufruf> fensterAufrufLesen(std::string_view text) {
  if (!kannFensterAufrufSein(text)) return std::nullopt;

  simdjson::dom::element wurzel;
  if (parser().parse(text.data(), text.size()).get(wurzel)) return std::nullopt;
  simdjson::dom::object objekt;
  if (wurzel.get_object().get(objekt)) return std::nullopt;

  // A member named twice counts with its last value, as everywhere else the host reads JSON.
  std::optional<simdjson::dom::element> m, id, p;
  for (auto feld : objekt) {
    if (feld.key == "m") {
      m = feld.value;
    } else if (feld.key == "id") {
      id = feld.value;
    } else if (feld.key == "p") {
      p = feld.value;
    }
  }

  std::string_view methode;
  if (!m || m->get_string().get(methode) || !methode.starts_with(kFensterPraefix)) {
    return std::nullopt;
  }

  FensterAufruf aufruf;
  aufruf.methode = std::string(methode);
  if (id) aufruf.id = ganzzahlVon(JsonObjekt{{"id", wertVon(*id)}}, "id").value_or(0);
  simdjson::dom::object parameter;
  if (p && !p->get_object().get(parameter)) {
    for (auto feld : parameter) {
      aufruf.p.insert_or_assign(std::string(feld.key), wertVon(feld.value));
    }
  }
  return aufruf;
}

bool dropFrisch(double jetzt, double dropZeit) { return jetzt - dropZeit < kDropFrist; }

std::optional<std::string> kernAnfrageZeile(std::string_view text,
                                            const std::vector<std::string>* pfade) {
  // The encoding is checked up front in one fast pass, so that the writer can copy the text
  // without checking it character by character; for a long note that is the larger cost.
  if (!passtInRapidJson(text) || !gueltigesUtf8(text)) return std::nullopt;
  if (pfade) {
    for (const auto& pfad : *pfade) {
      if (!passtInRapidJson(pfad) || !gueltigesUtf8(pfad)) return std::nullopt;
    }
  }

  rapidjson::StringBuffer puffer;
  puffer.Reserve(text.size() + text.size() / 8 + 32);
  puffer.Put('R');
  rapidjson::Writer<rapidjson::StringBuffer> w(puffer);
  bool gut = w.StartObject() && w.Key("r", 1) &&
             w.String(text.data(), static_cast<rapidjson::SizeType>(text.size())) && w.Key("z", 1);
  if (pfade) {
    gut = gut && w.StartObject() && w.Key("pfade", 5) && w.StartArray();
    for (const auto& pfad : *pfade) {
      gut = gut && w.String(pfad.data(), static_cast<rapidjson::SizeType>(pfad.size()));
    }
    gut = gut && w.EndArray() && w.EndObject();
  } else {
    gut = gut && w.Null();
  }
  gut = gut && w.EndObject();
  if (!gut) return std::nullopt;
  return std::string(puffer.GetString(), puffer.GetSize());
}

std::string fensterAntwort(long long id, bool max) {
  return "{\"id\":" + std::to_string(id) +
         ",\"ok\":true,\"d\":{\"max\":" + (max ? "true" : "false") + "}}";
}

std::string druckAntwort(long long id) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"d\":null}";
}

}  // namespace wivo
