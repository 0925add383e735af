/*
 * Rewrites the settings file as a whole: untouched members are copied from the parsed old object
 * in their order, new values follow at the end, and atomarSchreiben stores the result. A failure
 * before that returns early.
 */
#include "einstellungen_schreiben.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

namespace wivo::demo {

Ergebnis<Leer> einstellungenSetzen(const std::string& datenOrdner,
                                   const std::vector<Aenderung>& aenderungen,
                                   const Systemaufrufe& sys) {
  const std::string path = datenOrdner + "/einstellungen.json";
  auto angelegt = ordnerAnlegen(datenOrdner);
  if (!angelegt) return angelegt.failure();

  // A missing file counts as an empty object, so the first change creates it.
  std::string alt = "{}";
  auto gelesen = readFile(path, 1024 * 1024);
  if (gelesen) {
    alt = std::move(gelesen.value());
  } else if (gelesen.failure().art != Fehlerart::nichtGefunden) {
    // Going on with the empty object would replace settings that exist but could not be read.
    return gelesen.failure();
  }

  // A byte order mark is allowed in the file; the JSON reader wants the text after it.
  if (alt.starts_with("\xEF\xBB\xBF")) alt.erase(0, 3);
  simdjson::dom::parser parser;
  simdjson::padded_string json(alt);
  simdjson::dom::object object;
  if (parser.parse(json).get_object().get(object) != simdjson::SUCCESS) {
    return SpeicherFehler{Fehlerart::ungueltig, 0, path};
  }

  rapidjson::StringBuffer puffer;
  rapidjson::Writer<rapidjson::StringBuffer> from(puffer);
  from.StartObject();
  auto geaendert = [&](std::string_view key) {
    for (const auto& [name, value] : aenderungen) {
      if (name == key) return true;
    }
    return false;
  };
  for (auto feld : object) {
    // Copying the old value too would give the key twice. With b set to "x" and a removed,
    // {"a":1,"b":2} becomes {"b":"x"}.
    if (geaendert(feld.key)) continue;
    std::string roh = simdjson::minify(feld.value);
    from.Key(feld.key.data(), static_cast<rapidjson::SizeType>(feld.key.size()));
    // The value is already JSON text; String would quote and escape it again.
    from.RawValue(roh.data(), roh.size(), rapidjson::kObjectType);
  }
  for (const auto& [name, value] : aenderungen) {
    if (!value) continue;
    from.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    from.String(value->data(), static_cast<rapidjson::SizeType>(value->size()));
  }
  from.EndObject();
  std::string text(puffer.GetString(), puffer.GetSize());
  text += '\n';
  return atomarSchreiben(path, text, sys);
}

}  // namespace wivo::demo
