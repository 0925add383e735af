#include "bridge/nachricht.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fenster/farbe.h"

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
  aufruf.idFalsch = objekt->werte.contains("id") && !ganzzahlText(objekt->werte, "id");
  if (auto p = objekt->verschachtelt.find("p"); p != objekt->verschachtelt.end()) {
    aufruf.p = std::move(p->second);
  } else {
    aufruf.pFalsch = objekt->werte.contains("p");
  }
  return aufruf;
}

std::optional<std::string> fensterAufrufFehler(const FensterAufruf& aufruf, bool neustart) {
  const std::string_view befehl = std::string_view(aufruf.methode).substr(kFensterPraefix.size());
  static constexpr std::string_view kBefehle[] = {"bereit", "beenden", "min",   "max",    "zu",
                                                  "ziehen", "groesse", "farbe", "drucken"};
  const bool bekannt =
      std::find(std::begin(kBefehle), std::end(kBefehle), befehl) != std::end(kBefehle) ||
      (neustart && aufruf.methode == kNeustartMethode);
  if (!bekannt) {
    return "unknown window command \"" + aufruf.methode + "\" (answered as ever, nothing done)";
  }
  if (aufruf.idFalsch) return aufruf.methode + ": \"id\" is no integer (answered with id 0)";
  if (aufruf.pFalsch) return aufruf.methode + ": \"p\" is no object (read as {})";
  const auto istText = [&](std::string_view name) {
    const auto it = aufruf.p.find(name);
    return it == aufruf.p.end() || std::holds_alternative<std::string>(it->second);
  };
  if (befehl == "groesse") {
    if (!istText("r")) return aufruf.methode + ": \"p.r\" is no text (the window is moved instead)";
    static constexpr std::string_view kKanten[] = {"o", "u", "l", "r", "lo", "ro", "lu", "ru"};
    const auto r = textVon(aufruf.p, "r");
    if (r && std::find(std::begin(kKanten), std::end(kKanten), *r) == std::end(kKanten)) {
      return aufruf.methode + ": \"p.r\" is no edge (o, u, l, r, lo, ro, lu, ru): nothing done";
    }
  }
  if (befehl == "farbe") {
    if (!aufruf.p.contains("hg")) return aufruf.methode + ": \"p.hg\" is missing";
    if (!istText("hg")) return aufruf.methode + ": \"p.hg\" is no text";
    if (!farbe(*textVon(aufruf.p, "hg"))) {
      return aufruf.methode + ": \"p.hg\" is no colour (#rrggbb): nothing done";
    }
  }
  return std::nullopt;
}

namespace {

// The longest escape of one byte (\u00XX), and how much room one step of the scan needs: sixteen
// bytes stored whole, or as many escapes.
constexpr std::size_t kLaengstesEscape = 6;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kStueck = 64;
constexpr std::size_t kBlockRaum = kStueck * kLaengstesEscape + kStueck;

// Each byte's escape in a JSON string: its length (0 for a byte that passes unchanged) and its
// text, eight bytes so that it is stored in one move.
struct Escape {
  char text[8];
  unsigned char laenge;
};

constexpr std::array<Escape, 256> escapeTabelle() {
  std::array<Escape, 256> t{};
  constexpr char kHex[] = "0123456789abcdef";
  for (int c = 0; c < 0x20; ++c) {
    t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}, 6};
  }
  t['"'] = {{'\\', '"'}, 2};
  t['\\'] = {{'\\', '\\'}, 2};
  t['\n'] = {{'\\', 'n'}, 2};
  t['\r'] = {{'\\', 'r'}, 2};
  t['\t'] = {{'\\', 't'}, 2};
  t['\b'] = {{'\\', 'b'}, 2};
  t['\f'] = {{'\\', 'f'}, 2};
  return t;
}
constexpr std::array<Escape, 256> kEscapes = escapeTabelle();

// Writes the escapes of `c` at `aus`; returns the position behind them.
char* escapeSchreiben(char* aus, unsigned char c) {
  std::memcpy(aus, kEscapes[c].text, 8);
  return aus + kEscapes[c].laenge;
}

// Escapes the text from `ein` on into `aus` while at least kBlockRaum bytes of room remain before
// `ausEnde`; advances both. A note is long runs of plain text between its quotes and line breaks:
// each run is stored sixteen bytes at a time, and each byte to escape costs one table look-up.
void escapen(const char*& ein, const char* ende, char*& aus, const char* ausEnde) {
#if defined(__SSE2__)
  const __m128i anfuehrung = _mm_set1_epi8('"');
  const __m128i rueckstrich = _mm_set1_epi8('\\');
  const __m128i steuerEnde = _mm_set1_epi8(0x1f);
  const auto treffer = [&](const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned v <= 0x1f exactly where the minimum of the two is v.
    const __m128i steuer = _mm_cmpeq_epi8(_mm_min_epu8(v, steuerEnde), v);
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        steuer, _mm_or_si128(_mm_cmpeq_epi8(v, anfuehrung), _mm_cmpeq_epi8(v, rueckstrich))))));
  };
  const auto kopieren = [](char* nach, const char* von) {
    for (std::size_t i = 0; i < kStueck; i += kBlock) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(nach + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(von + i)));
    }
  };
  // Sixty-four bytes at a time while another sixty-four follow them. The piece is stored whole,
  // and after each escape the rest of it is stored again behind the escape, reading into the next
  // piece: no branch depends on where the escapes are or how far apart, only on how many.
  while (ende - ein >= static_cast<std::ptrdiff_t>(2 * kStueck) &&
         ausEnde - aus >= static_cast<std::ptrdiff_t>(kBlockRaum)) {
    std::uint64_t maske =
        treffer(ein) | treffer(ein + 16) << 16 | treffer(ein + 32) << 32 | treffer(ein + 48) << 48;
    kopieren(aus, ein);
    std::size_t fertig = 0;  // bytes of the piece in place
    while (maske != 0) {
      const auto stelle = static_cast<std::size_t>(__builtin_ctzll(maske));
      maske &= maske - 1;
      aus = escapeSchreiben(aus + (stelle - fertig), static_cast<unsigned char>(ein[stelle]));
      fertig = stelle + 1;
      kopieren(aus, ein + fertig);
    }
    aus += kStueck - fertig;
    ein += kStueck;
  }
  while (ende - ein >= static_cast<std::ptrdiff_t>(kBlock) &&
         ausEnde - aus >= static_cast<std::ptrdiff_t>(kBlockRaum)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ein));
    // Unsigned v <= 0x1f exactly where the minimum of the two is v.
    const __m128i steuer = _mm_cmpeq_epi8(_mm_min_epu8(v, steuerEnde), v);
    const __m128i treffer = _mm_or_si128(
        steuer, _mm_or_si128(_mm_cmpeq_epi8(v, anfuehrung), _mm_cmpeq_epi8(v, rueckstrich)));
    // The block is stored whole even when it holds a byte to escape: the bytes before it are then
    // in place, and what follows is overwritten.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aus), v);
    const int maske = _mm_movemask_epi8(treffer);
    if (maske == 0) {
      ein += kBlock;
      aus += kBlock;
      continue;
    }
    const auto vor = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(maske)));
    aus = escapeSchreiben(aus + vor, static_cast<unsigned char>(ein[vor]));
    ein += vor + 1;
  }
#endif
  while (ein < ende && ausEnde - aus >= static_cast<std::ptrdiff_t>(kBlockRaum)) {
    const auto c = static_cast<unsigned char>(*ein++);
    if (kEscapes[c].laenge == 0) {
      *aus++ = static_cast<char>(c);
    } else {
      aus = escapeSchreiben(aus, c);
    }
  }
}

// The room a text is given first: its size and an eighth for escapes; a text with more grows.
std::size_t geschaetzt(std::size_t groesse) { return groesse + groesse / 8 + kBlockRaum; }

// A std::string as the buffer of a line: its size is the room, `benutzt_` the line.
class StringPuffer {
 public:
  explicit StringPuffer(std::size_t geschaetzt) { s_.resize(geschaetzt); }
  void reserveMore(std::size_t mehr) {
    if (s_.size() - benutzt_ < mehr) s_.resize(std::max(benutzt_ + mehr, s_.size() * 3 / 2));
  }
  char* end() { return s_.data() + benutzt_; }
  std::size_t room() const { return s_.size() - benutzt_; }
  void grow(std::size_t n) { benutzt_ += n; }
  void append(std::string_view teil) {
    reserveMore(teil.size());
    std::memcpy(end(), teil.data(), teil.size());
    benutzt_ += teil.size();
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  std::string nehmen() && {
    s_.resize(benutzt_);
    return std::move(s_);
  }

 private:
  std::string s_;
  std::size_t benutzt_ = 0;
};

// Appends `text` as a JSON string.
template <class Puffer>
void jsonStringAnhaengen(Puffer& aus, std::string_view text) {
  aus.push_back('"');
  const char* ein = text.data();
  const char* const ende = ein + text.size();
  for (;;) {
    aus.reserveMore(geschaetzt(static_cast<std::size_t>(ende - ein)));
    char* schreib = aus.end();
    escapen(ein, ende, schreib, schreib + aus.room());
    aus.grow(static_cast<std::size_t>(schreib - aus.end()));
    if (ein == ende) break;
  }
  aus.push_back('"');
}

template <class Puffer>
bool anfrageSchreiben(Puffer& zeile, std::string_view text, const std::vector<std::string>* pfade) {
  if (!gueltigesUtf8(text)) return false;
  if (pfade) {
    for (const auto& pfad : *pfade) {
      if (!gueltigesUtf8(pfad)) return false;
    }
  }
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
  // Room for the line feed the channel adds, so that it costs no reallocation.
  zeile.reserveMore(1);
  return true;
}

std::size_t pfadeGroesse(const std::vector<std::string>* pfade) {
  std::size_t n = 0;
  if (pfade) {
    for (const auto& pfad : *pfade) n += geschaetzt(pfad.size());
  }
  return n;
}

}  // namespace

std::size_t anfrageGroesse(std::string_view text, const std::vector<std::string>* pfade) {
  return geschaetzt(text.size()) + pfadeGroesse(pfade) + 32;
}

std::optional<std::string> kernAnfrageZeile(std::string_view text,
                                            const std::vector<std::string>* pfade) {
  StringPuffer zeile(anfrageGroesse(text, pfade));
  if (!anfrageSchreiben(zeile, text, pfade)) return std::nullopt;
  std::string fertig = std::move(zeile).nehmen();
  if (fertig.capacity() == fertig.size()) fertig.reserve(fertig.size() + 1);
  return fertig;
}

std::optional<MappedText> grosseKernAnfrageZeile(std::string_view text,
                                                 const std::vector<std::string>* pfade,
                                                 MappedText puffer) {
  MappedText zeile = std::move(puffer);
  zeile.clear();
  zeile.reserveMore(anfrageGroesse(text, pfade));
  if (!anfrageSchreiben(zeile, text, pfade)) return std::nullopt;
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
