#include "corelink/kern_router.h"

#include "corelink/kern_base.h"
#include "util/json_backend.h"

namespace wivo {
namespace {

// The channel's lines are checked for JSON where they lie.
static_assert(kZeilenPadding >= kJsonPadding);

constexpr std::string_view kBeendenPrefix = R"({"e":"beenden")";

// Writes A{"hid":<n>,"d":<answer>}, the hid as the JSON text it was read as; nothing when a text
// is not valid UTF-8.
std::optional<std::string> antwortZeile(std::string_view hid, const Antwort& antwort) {
  rapidjson::StringBuffer buffer;
  buffer.Put('A');
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("hid");
  w.RawValue(hid.data(), hid.size(), rapidjson::kNumberType);
  w.Key("d");
  bool good = true;
  if (!antwort) {
    w.Null();
  } else if (auto* text = std::get_if<std::string>(&*antwort)) {
    good = w.String(text->data(), static_cast<rapidjson::SizeType>(text->size()));
  } else {
    w.StartArray();
    for (const auto& t : std::get<std::vector<std::string>>(*antwort)) {
      good = good && w.String(t.data(), static_cast<rapidjson::SizeType>(t.size()));
    }
    w.EndArray();
  }
  w.EndObject();
  if (!good) return std::nullopt;
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

void KernRouter::route(const KernZeile& kernZeile) {
  const std::string_view zeile = kernZeile.text;
  if (zeile.empty() || handler_.endDecided()) return;
  const char art = zeile.front();
  const std::string_view payload = zeile.substr(1);

  if (art == 'U') {
    if (payload.starts_with(kBeendenPrefix)) {
      handler_.beenden();
      return;
    }
    // A payload that is not one JSON value would be run as script in the page; it is dropped
    // instead. The bare "U" line stays the call without an argument. A long line was checked
    // while it was read.
    if (!payload.empty()) {
      const bool json = kernZeile.payload == Payload::Unchecked
                            ? isJsonValuePadded(payload)
                            : kernZeile.payload == Payload::Json;
      if (!json) {
        handler_.zeileDiscarded(zeile);
        return;
      }
    }
    if (kernZeile.block) {
      handler_.anOberflaecheInBlock(payload, kernZeile.block);
    } else {
      handler_.anOberflaeche(payload);
    }
    return;
  }

  if (art == 'H') {
    auto frage = readObject(payload);
    if (!frage) return;
    std::string hid = integerText(frage->values, "hid").value_or("0");
    static const JsonObject kEmpty;
    auto p = frage->nested.find("p");
    const JsonObject& parameter = p != frage->nested.end() ? p->second : kEmpty;
    const std::string frageArt = textOr(frage->values, "art");

    handler_.hostFrage(
        frageArt, parameter,
        [this, alive = std::weak_ptr<char>(alive_), hid = std::move(hid)](const Antwort& antwort) {
          auto zeile = antwortZeile(hid, antwort);
          if (!zeile || alive.expired() || handler_.endDecided()) return;
          kern_.send(std::move(*zeile));
        });
  }
}

}  // namespace wivo
