#pragma once

// Line framing of the core's output, fed in chunks cut wherever the input says.
//
// Input: one header byte, then k chunk-length bytes (k = header & 31), then the byte stream.
// Header bit 5 picks the caller: clear, the LineAssembler with its own buffer; set, the LineCutter
// on a buffer managed the way the core channel's reader does it, where bit 7 of a length byte
// moves the incomplete line to a fresh buffer before that chunk is read. The lengths are used in
// turn until the stream is used up; no lengths means one chunk.
//
// Whatever the cuts, the lines delivered must be those of splitting the whole stream at every line
// feed, without the part after the last line feed, the empty lines and those that are not UTF-8.

#include <algorithm>
#include <cstring>
#include <memory>

#include "corelink/line_cutter.h"
#include "fuzz/checks/gemeinsam.h"

namespace wivo::fuzz {

inline std::vector<std::string> referenceZeilen(std::string_view stream) {
  std::vector<std::string> zeilen;
  auto parts = share(stream, '\n');
  parts.pop_back();  // waits for its line feed
  for (auto part : parts) {
    if (!part.empty() && isUtf8(part)) zeilen.emplace_back(part);
  }
  return zeilen;
}

inline void zeileDelivered(std::vector<std::string>& delivered, std::string_view zeile) {
  if (zeile.find('\n') != std::string_view::npos) {
    violated("line holds a line feed: " + show(zeile));
  }
  delivered.emplace_back(zeile);
}

// The chunks in order: (length, move-first flag).
inline std::vector<std::pair<std::size_t, bool>> pieces(std::string_view lengths,
                                                        std::size_t stream, bool moveWith) {
  std::vector<std::pair<std::size_t, bool>> from;
  if (lengths.empty()) {
    from.emplace_back(stream, false);
    return from;
  }
  std::size_t rest = stream;
  // Zero lengths feed empty chunks; the bound keeps a run of them from going on for ever.
  for (std::size_t i = 0; rest > 0 && i < stream + lengths.size(); ++i) {
    const auto b = static_cast<unsigned char>(lengths[i % lengths.size()]);
    const std::size_t n = std::min<std::size_t>(moveWith ? (b & 0x7F) : b, rest);
    from.emplace_back(n, moveWith && (b & 0x80) != 0);
    rest -= n;
  }
  if (rest > 0) from.emplace_back(rest, false);
  return from;
}

inline void checkLineCutter(std::string_view input) {
  if (input.empty()) return;
  const auto head = static_cast<unsigned char>(input[0]);
  const std::size_t k = std::min<std::size_t>(head & 31u, input.size() - 1);
  const bool direct = (head & 32u) != 0;
  const std::string_view lengths = input.substr(1, k);
  const std::string_view stream = input.substr(1 + k);
  const std::string_view waits = stream.substr(stream.rfind('\n') + 1);

  std::vector<std::string> delivered;
  std::size_t readBack = 0;

  if (!direct) {
    LineAssembler assembler;
    for (auto [n, shifted] : pieces(lengths, stream.size(), false)) {
      assembler.feed(stream.substr(readBack, n),
                     [&](std::string_view z) { zeileDelivered(delivered, z); });
      readBack += n;
    }
    if (assembler.pending() != waits) {
      violated("waiting bytes " + show(assembler.pending()) + ", expected " + show(waits));
    }
  } else {
    // Each buffer is exactly as large as the bytes it holds, so a read past the end is caught.
    LineCutter cutter;
    std::unique_ptr<char[]> buffer;
    std::size_t endAt = 0;
    std::vector<LineCutter::Span> zeilen;
    auto relocate = [&](std::size_t of, std::size_t also) {
      auto fresh = std::make_unique<char[]>(endAt - of + also + 1);
      if (endAt > of) std::memcpy(fresh.get(), buffer.get() + of, endAt - of);
      buffer = std::move(fresh);
      endAt -= of;
    };
    for (auto [n, shifted] : pieces(lengths, stream.size(), true)) {
      if (shifted) {
        relocate(cutter.rest(), 0);
        cutter.moved();
      }
      relocate(0, n);
      std::memcpy(buffer.get() + endAt, stream.data() + readBack, n);
      endAt += n;
      readBack += n;
      zeilen.clear();
      cutter.cut(buffer.get(), endAt, zeilen);
      for (const auto& z : zeilen) {
        if (z.start + z.length > endAt) violated("line beyond the received bytes");
        zeileDelivered(delivered, std::string_view(buffer.get() + z.start, z.length));
      }
      if (cutter.rest() > endAt) violated("rest beyond the received bytes");
      const std::string_view isOpen(buffer.get() + cutter.rest(), endAt - cutter.rest());
      if (isOpen.find('\n') != std::string_view::npos) {
        violated("a line feed was left uncut: " + show(isOpen));
      }
    }
    if (std::string_view(buffer.get() + cutter.rest(), endAt - cutter.rest()) != waits) {
      violated("the incomplete line differs from the bytes after the last line feed");
    }
  }

  const auto expected = referenceZeilen(stream);
  for (std::size_t i = 0; i < std::min(delivered.size(), expected.size()); ++i) {
    if (delivered[i] != expected[i]) {
      violated("line " + std::to_string(i) + " is " + show(delivered[i]) + ", expected " +
               show(expected[i]));
    }
  }
  if (delivered.size() != expected.size()) {
    violated(std::to_string(delivered.size()) + " lines delivered, expected " +
             std::to_string(expected.size()));
  }
}

}  // namespace wivo::fuzz
