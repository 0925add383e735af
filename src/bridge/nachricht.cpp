#include "bridge/nachricht.h"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wivo {
namespace {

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
  auto objekt = objektLesen(text);
  if (!objekt) return std::nullopt;
  auto methode = textVon(objekt->werte, "m");
  if (!methode || !methode->starts_with(kFensterPraefix)) return std::nullopt;

  FensterAufruf aufruf;
  aufruf.methode = std::move(*methode);
  aufruf.id = ganzzahlText(objekt->werte, "id").value_or("0");
  if (auto p = objekt->verschachtelt.find("p"); p != objekt->verschachtelt.end()) {
    aufruf.p = std::move(p->second);
  }
  return aufruf;
}

namespace {

bool mussEscapen(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first byte from `i` on that a JSON string must escape, or the text's size. Sixteen bytes
// at a time: a note is long runs of plain text between its quotes and line breaks.
std::size_t naechstesEscape(std::string_view text, std::size_t i) {
#if defined(__SSE2__)
  const __m128i anfuehrung = _mm_set1_epi8('"');
  const __m128i rueckstrich = _mm_set1_epi8('\\');
  const __m128i steuerEnde = _mm_set1_epi8(0x1f);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Unsigned v <= 0x1f exactly where the minimum of the two is v.
    const __m128i steuer = _mm_cmpeq_epi8(_mm_min_epu8(v, steuerEnde), v);
    const __m128i treffer = _mm_or_si128(
        steuer, _mm_or_si128(_mm_cmpeq_epi8(v, anfuehrung), _mm_cmpeq_epi8(v, rueckstrich)));
    if (const int maske = _mm_movemask_epi8(treffer); maske != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(maske)));
    }
  }
#endif
  while (i < text.size() && !mussEscapen(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// Appends `text` as a JSON string. Runs without anything to escape are copied whole, which is
// nearly all of a note's text.
void jsonStringAnhaengen(std::string& aus, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  aus.push_back('"');
  std::size_t lauf = 0;
  for (std::size_t i = naechstesEscape(text, 0); i < text.size();
       i = naechstesEscape(text, i + 1)) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    aus.append(text.data() + lauf, i - lauf);
    lauf = i + 1;
    switch (c) {
      case '"':
        aus.append("\\\"");
        break;
      case '\\':
        aus.append("\\\\");
        break;
      case '\n':
        aus.append("\\n");
        break;
      case '\r':
        aus.append("\\r");
        break;
      case '\t':
        aus.append("\\t");
        break;
      case '\b':
        aus.append("\\b");
        break;
      case '\f':
        aus.append("\\f");
        break;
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

std::string fensterAntwort(std::string_view id, bool max) {
  return "{\"id\":" + std::string(id) + ",\"ok\":true,\"d\":{\"max\":" + (max ? "true" : "false") +
         "}}";
}

std::string druckAntwort(std::string_view id) {
  return "{\"id\":" + std::string(id) + ",\"ok\":true,\"d\":null}";
}

}  // namespace wivo
