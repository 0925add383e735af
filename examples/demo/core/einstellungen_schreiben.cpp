/*
 * Merges changes into a JSON settings file by reading it whole and writing it anew. Old members
 * are parsed with simdjson and copied through a rapidjson writer, except the changed keys, whose
 * new values follow as strings. A failure in an earlier step returns before anything is written to
 * the file.
 */
#include "einstellungen_schreiben.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

namespace wivo::demo {

Ergebnis<Leer> einstellungenSetzen(const std::string& datenOrdner,
                                   const std::vector<Aenderung>& aenderungen,
                                   const Systemaufrufe& sys) {
  const std::string pfad = datenOrdner + "/einstellungen.json";
  auto angelegt = ordnerAnlegen(datenOrdner);
  if (!angelegt) return angelegt.fehler();

  std::string alt = "{}";
  auto gelesen = dateiLesen(pfad, 1024 * 1024);
  if (gelesen) {
    alt = std::move(gelesen.wert());
  } else if (gelesen.fehler().art != Fehlerart::nichtGefunden) {
    // Going on with "{}" here would replace the existing members with the changes alone.
    return gelesen.fehler();
  }

  // A byte order mark is allowed in the file; the JSON reader wants the text after it.
  if (alt.starts_with("\xEF\xBB\xBF")) alt.erase(0, 3);
  // The parser owns the memory that objekt refers to, so it must outlive the copying loop.
  simdjson::dom::parser parser;
  simdjson::padded_string json(alt);
  simdjson::dom::object objekt;
  if (parser.parse(json).get_object().get(objekt) != simdjson::SUCCESS) {
    return SpeicherFehler{Fehlerart::ungueltig, 0, pfad};
  }

  rapidjson::StringBuffer puffer;
  rapidjson::Writer<rapidjson::StringBuffer> aus(puffer);
  aus.StartObject();
  auto geaendert = [&](std::string_view schluessel) {
    for (const auto& [name, wert] : aenderungen) {
      if (name == schluessel) return true;
    }
    return false;
  };
  for (auto feld : objekt) {
    if (geaendert(feld.key)) continue;
    std::string roh = simdjson::minify(feld.value);
    aus.Key(feld.key.data(), static_cast<rapidjson::SizeType>(feld.key.size()));
    // The value is already JSON text; String would quote and escape it.
    aus.RawValue(roh.data(), roh.size(), rapidjson::kObjectType);
  }
  for (const auto& [name, wert] : aenderungen) {
    // Skipped in both loops, the key disappears: {"a":1,"b":2} with a removed and b set to x
    // becomes {"b":"x"}.
    if (!wert) continue;
    aus.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    aus.String(wert->data(), static_cast<rapidjson::SizeType>(wert->size()));
  }
  aus.EndObject();
  std::string text(puffer.GetString(), puffer.GetSize());
  text += '\n';
  return atomarSchreiben(pfad, text, sys);
}

}  // namespace wivo::demo
