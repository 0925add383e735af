#include "bridge/nachricht.h"

#include <simdjson.h>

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

namespace {

// Appends `text` as a JSON string. Runs without anything to escape are copied whole, which is
// nearly all of a note's text.
void jsonStringAnhaengen(std::string& aus, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  aus.push_back('"');
  std::size_t lauf = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    aus.append(text.data() + lauf, i - lauf);
    lauf = i + 1;
    switch (c) {
      case '"': aus.append("\\\""); break;
      case '\\': aus.append("\\\\"); break;
      case '\n': aus.append("\\n"); break;
      case '\r': aus.append("\\r"); break;
      case '\t': aus.append("\\t"); break;
      case '\b': aus.append("\\b"); break;
      case '\f': aus.append("\\f"); break;
      default: {
        const char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        aus.append(e, 6);
      }
    }
  }
  aus.append(text.data() + lauf, text.size() - lauf);
  aus.push_back('"');
}

}  // namespace

std::optional<std::string> kernAnfrageZeile(std::string_view text,
                                            const std::vector<std::string>* pfade) {
  if (!gueltigesUtf8(text)) return std::nullopt;
  std::size_t groesse = text.size() + text.size() / 8 + 32;
  if (pfade) {
    for (const auto& pfad : *pfade) {
      if (!gueltigesUtf8(pfad)) return std::nullopt;
      groesse += pfad.size() + pfad.size() / 8 + 4;
    }
  }
  // One buffer, with room for the line feed the channel adds.
  std::string zeile;
  zeile.reserve(groesse + 1);
  zeile.append("R{\"r\":");
  jsonStringAnhaengen(zeile, text);
  zeile.append(",\"z\":");
  if (pfade) {
    zeile.append("{\"pfade\":[");
    for (std::size_t i = 0; i < pfade->size(); ++i) {
      if (i > 0) zeile.push_back(',');
      jsonStringAnhaengen(zeile, (*pfade)[i]);
    }
    zeile.append("]}");
  } else {
    zeile.append("null");
  }
  zeile.push_back('}');
  if (zeile.capacity() == zeile.size()) zeile.reserve(zeile.size() + 1);
  return zeile;
}

std::string fensterAntwort(long long id, bool max) {
  return "{\"id\":" + std::to_string(id) +
         ",\"ok\":true,\"d\":{\"max\":" + (max ? "true" : "false") + "}}";
}

std::string druckAntwort(long long id) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"d\":null}";
}

}  // namespace wivo
