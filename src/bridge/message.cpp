#include "bridge/message.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "window/farbe.h"

namespace wivo {
namespace {

bool validUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

}  // namespace

bool mayBeFensterAufruf(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != '{') return false;
  // Only a \u escape can spell a letter or the dot of "m" or "fenster." in disguise; every other
  // escape stands for a character that neither of them contains.
  if (text.find("\\u") != std::string_view::npos) return true;
  return text.find(kWindowPrefix) != std::string_view::npos &&
         text.find("\"m\"") != std::string_view::npos;
}

std::optional<FensterAufruf> readFensterAufruf(std::string_view text) {
  if (!mayBeFensterAufruf(text)) return std::nullopt;
  auto object = readObject(text);
  if (!object) return std::nullopt;
  auto method = textOf(object->values, "m");
  if (!method || !method->starts_with(kWindowPrefix)) return std::nullopt;

  FensterAufruf call;
  call.method = std::move(*method);
  call.id = integerText(object->values, "id").value_or("0");
  call.idWrong = object->values.contains("id") && !integerText(object->values, "id");
  if (auto p = object->nested.find("p"); p != object->nested.end()) {
    call.p = std::move(p->second);
  } else {
    call.pWrong = object->values.contains("p");
  }
  return call;
}

std::optional<std::string> fensterAufrufError(const FensterAufruf& call, bool restart) {
  const std::string_view command = std::string_view(call.method).substr(kWindowPrefix.size());
  static constexpr std::string_view kCommands[] = {"bereit", "beenden", "min",   "max",    "zu",
                                                   "ziehen", "groesse", "farbe", "drucken"};
  const bool known =
      std::find(std::begin(kCommands), std::end(kCommands), command) != std::end(kCommands) ||
      (restart && call.method == kRestartMethod);
  if (!known) {
    return "unknown window command \"" + call.method + "\" (answered as ever, nothing done)";
  }
  if (call.idWrong) return call.method + ": \"id\" is no integer (answered with id 0)";
  if (call.pWrong) return call.method + ": \"p\" is no object (read as {})";
  const auto isText = [&](std::string_view name) {
    const auto it = call.p.find(name);
    return it == call.p.end() || std::holds_alternative<std::string>(it->second);
  };
  if (command == "groesse") {
    if (!isText("r")) return call.method + ": \"p.r\" is no text (the window is moved instead)";
    static constexpr std::string_view kEdges[] = {"o", "u", "l", "r", "lo", "ro", "lu", "ru"};
    const auto r = textOf(call.p, "r");
    if (r && std::find(std::begin(kEdges), std::end(kEdges), *r) == std::end(kEdges)) {
      return call.method + ": \"p.r\" is no edge (o, u, l, r, lo, ro, lu, ru): nothing done";
    }
  }
  if (command == "farbe") {
    if (!call.p.contains("hg")) return call.method + ": \"p.hg\" is missing";
    if (!isText("hg")) return call.method + ": \"p.hg\" is no text";
    if (!farbe(*textOf(call.p, "hg"))) {
      return call.method + ": \"p.hg\" is no colour (#rrggbb): nothing done";
    }
  }
  return std::nullopt;
}

namespace {

// The longest escape of one byte (\u00XX), and how much room one step of the scan needs: sixteen
// bytes stored whole, or as many escapes.
constexpr std::size_t kLongestEscape = 6;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kPiece = 64;
constexpr std::size_t kBlockRoom = kPiece * kLongestEscape + kPiece;

// Each byte's escape in a JSON string: its length (0 for a byte that passes unchanged) and its
// text, eight bytes so that it is stored in one move.
struct Escape {
  char text[8];
  unsigned char length;
};

constexpr std::array<Escape, 256> escapeTable() {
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
constexpr std::array<Escape, 256> kEscapes = escapeTable();

// Writes the escapes of `c` at `from`; returns the position behind them.
char* writeEscape(char* from, unsigned char c) {
  std::memcpy(from, kEscapes[c].text, 8);
  return from + kEscapes[c].length;
}

// Escapes the text from `a` on into `from` while at least kBlockRoom bytes of room remain before
// `fromEnd`; advances both. A note is long runs of plain text between its quotes and line breaks:
// each run is stored sixteen bytes at a time, and each byte to escape costs one table look-up.
void escape(const char*& a, const char* endAt, char*& from, const char* fromEnd) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i controlEnd = _mm_set1_epi8(0x1f);
  const auto hit = [&](const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned v <= 0x1f exactly where the minimum of the two is v.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, controlEnd), v);
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))))));
  };
  const auto copyOver = [](char* after, const char* of) {
    for (std::size_t i = 0; i < kPiece; i += kBlock) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(after + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(of + i)));
    }
  };
  // Sixty-four bytes at a time while another sixty-four follow them. The piece is stored whole,
  // and after each escape the rest of it is stored again behind the escape, reading into the next
  // piece: no branch depends on where the escapes are or how far apart, only on how many.
  while (endAt - a >= static_cast<std::ptrdiff_t>(2 * kPiece) &&
         fromEnd - from >= static_cast<std::ptrdiff_t>(kBlockRoom)) {
    std::uint64_t mask = hit(a) | hit(a + 16) << 16 | hit(a + 32) << 32 | hit(a + 48) << 48;
    copyOver(from, a);
    std::size_t done = 0;  // bytes of the piece in place
    while (mask != 0) {
      const auto place = static_cast<std::size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      from = writeEscape(from + (place - done), static_cast<unsigned char>(a[place]));
      done = place + 1;
      copyOver(from, a + done);
    }
    from += kPiece - done;
    a += kPiece;
  }
  while (endAt - a >= static_cast<std::ptrdiff_t>(kBlock) &&
         fromEnd - from >= static_cast<std::ptrdiff_t>(kBlockRoom)) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    // Unsigned v <= 0x1f exactly where the minimum of the two is v.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, controlEnd), v);
    const __m128i hit =
        _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    // The block is stored whole even when it holds a byte to escape: the bytes before it are then
    // in place, and what follows is overwritten.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(from), v);
    const int mask = _mm_movemask_epi8(hit);
    if (mask == 0) {
      a += kBlock;
      from += kBlock;
      continue;
    }
    const auto before = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    from = writeEscape(from + before, static_cast<unsigned char>(a[before]));
    a += before + 1;
  }
#endif
  while (a < endAt && fromEnd - from >= static_cast<std::ptrdiff_t>(kBlockRoom)) {
    const auto c = static_cast<unsigned char>(*a++);
    if (kEscapes[c].length == 0) {
      *from++ = static_cast<char>(c);
    } else {
      from = writeEscape(from, c);
    }
  }
}

// The room a text is given first: its size and an eighth for escapes; a text with more grows.
std::size_t estimated(std::size_t groesse) { return groesse + groesse / 8 + kBlockRoom; }

// A std::string as the buffer of a line: its size is the room, `used_` the line.
class StringBuffer {
 public:
  explicit StringBuffer(std::size_t estimated) { s_.resize(estimated); }
  void reserveMore(std::size_t more) {
    if (s_.size() - used_ < more) s_.resize(std::max(used_ + more, s_.size() * 3 / 2));
  }
  char* end() { return s_.data() + used_; }
  std::size_t room() const { return s_.size() - used_; }
  void grow(std::size_t n) { used_ += n; }
  void append(std::string_view part) {
    reserveMore(part.size());
    std::memcpy(end(), part.data(), part.size());
    used_ += part.size();
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  std::string take() && {
    s_.resize(used_);
    return std::move(s_);
  }

 private:
  std::string s_;
  std::size_t used_ = 0;
};

// Appends `text` as a JSON string.
template <class Buffer>
void appendJsonString(Buffer& from, std::string_view text) {
  from.push_back('"');
  const char* a = text.data();
  const char* const endAt = a + text.size();
  for (;;) {
    from.reserveMore(estimated(static_cast<std::size_t>(endAt - a)));
    char* writeTo = from.end();
    escape(a, endAt, writeTo, writeTo + from.room());
    from.grow(static_cast<std::size_t>(writeTo - from.end()));
    if (a == endAt) break;
  }
  from.push_back('"');
}

template <class Buffer>
bool writeRequest(Buffer& zeile, std::string_view text, const std::vector<std::string>* pfade) {
  if (!validUtf8(text)) return false;
  if (pfade) {
    for (const auto& path : *pfade) {
      if (!validUtf8(path)) return false;
    }
  }
  zeile.append("R{\"r\":");
  appendJsonString(zeile, text);
  zeile.append(",\"z\":");
  if (pfade) {
    zeile.append("{\"pfade\":[");
    for (std::size_t i = 0; i < pfade->size(); ++i) {
      if (i > 0) zeile.push_back(',');
      appendJsonString(zeile, (*pfade)[i]);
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
    for (const auto& path : *pfade) n += estimated(path.size());
  }
  return n;
}

}  // namespace

std::size_t requestGroesse(std::string_view text, const std::vector<std::string>* pfade) {
  return estimated(text.size()) + pfadeGroesse(pfade) + 32;
}

std::optional<std::string> kernRequestZeile(std::string_view text,
                                            const std::vector<std::string>* pfade) {
  StringBuffer zeile(requestGroesse(text, pfade));
  if (!writeRequest(zeile, text, pfade)) return std::nullopt;
  std::string done = std::move(zeile).take();
  if (done.capacity() == done.size()) done.reserve(done.size() + 1);
  return done;
}

std::optional<MappedText> largeKernRequestZeile(std::string_view text,
                                                const std::vector<std::string>* pfade,
                                                MappedText buffer) {
  MappedText zeile = std::move(buffer);
  zeile.clear();
  zeile.reserveMore(requestGroesse(text, pfade));
  if (!writeRequest(zeile, text, pfade)) return std::nullopt;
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
