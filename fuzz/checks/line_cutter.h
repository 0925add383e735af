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

inline std::vector<std::string> referenzZeilen(std::string_view strom) {
  std::vector<std::string> zeilen;
  auto teile = teilen(strom, '\n');
  teile.pop_back();  // waits for its line feed
  for (auto teil : teile) {
    if (!teil.empty() && istUtf8(teil)) zeilen.emplace_back(teil);
  }
  return zeilen;
}

inline void zeileGeliefert(std::vector<std::string>& geliefert, std::string_view zeile) {
  if (zeile.find('\n') != std::string_view::npos) {
    verletzt("line holds a line feed: " + zeige(zeile));
  }
  geliefert.emplace_back(zeile);
}

// The chunks in order: (length, move-first flag).
inline std::vector<std::pair<std::size_t, bool>> stuecke(std::string_view laengen,
                                                         std::size_t strom, bool mitVerschieben) {
  std::vector<std::pair<std::size_t, bool>> aus;
  if (laengen.empty()) {
    aus.emplace_back(strom, false);
    return aus;
  }
  std::size_t rest = strom;
  // Zero lengths feed empty chunks; the bound keeps a run of them from going on for ever.
  for (std::size_t i = 0; rest > 0 && i < strom + laengen.size(); ++i) {
    const auto b = static_cast<unsigned char>(laengen[i % laengen.size()]);
    const std::size_t n = std::min<std::size_t>(mitVerschieben ? (b & 0x7F) : b, rest);
    aus.emplace_back(n, mitVerschieben && (b & 0x80) != 0);
    rest -= n;
  }
  if (rest > 0) aus.emplace_back(rest, false);
  return aus;
}

inline void lineCutterPruefen(std::string_view eingabe) {
  if (eingabe.empty()) return;
  const auto kopf = static_cast<unsigned char>(eingabe[0]);
  const std::size_t k = std::min<std::size_t>(kopf & 31u, eingabe.size() - 1);
  const bool direkt = (kopf & 32u) != 0;
  const std::string_view laengen = eingabe.substr(1, k);
  const std::string_view strom = eingabe.substr(1 + k);
  const std::string_view wartet = strom.substr(strom.rfind('\n') + 1);

  std::vector<std::string> geliefert;
  std::size_t gelesen = 0;

  if (!direkt) {
    LineAssembler assembler;
    for (auto [n, verschieben] : stuecke(laengen, strom.size(), false)) {
      assembler.feed(strom.substr(gelesen, n),
                     [&](std::string_view z) { zeileGeliefert(geliefert, z); });
      gelesen += n;
    }
    if (assembler.pending() != wartet) {
      verletzt("waiting bytes " + zeige(assembler.pending()) + ", expected " + zeige(wartet));
    }
  } else {
    // Each buffer is exactly as large as the bytes it holds, so a read past the end is caught.
    LineCutter cutter;
    std::unique_ptr<char[]> puffer;
    std::size_t ende = 0;
    std::vector<LineCutter::Span> zeilen;
    auto umziehen = [&](std::size_t von, std::size_t dazu) {
      auto neu = std::make_unique<char[]>(ende - von + dazu + 1);
      if (ende > von) std::memcpy(neu.get(), puffer.get() + von, ende - von);
      puffer = std::move(neu);
      ende -= von;
    };
    for (auto [n, verschieben] : stuecke(laengen, strom.size(), true)) {
      if (verschieben) {
        umziehen(cutter.rest(), 0);
        cutter.moved();
      }
      umziehen(0, n);
      std::memcpy(puffer.get() + ende, strom.data() + gelesen, n);
      ende += n;
      gelesen += n;
      zeilen.clear();
      cutter.cut(puffer.get(), ende, zeilen);
      for (const auto& z : zeilen) {
        if (z.start + z.length > ende) verletzt("line beyond the received bytes");
        zeileGeliefert(geliefert, std::string_view(puffer.get() + z.start, z.length));
      }
      if (cutter.rest() > ende) verletzt("rest beyond the received bytes");
      const std::string_view offen(puffer.get() + cutter.rest(), ende - cutter.rest());
      if (offen.find('\n') != std::string_view::npos) {
        verletzt("a line feed was left uncut: " + zeige(offen));
      }
    }
    if (std::string_view(puffer.get() + cutter.rest(), ende - cutter.rest()) != wartet) {
      verletzt("the incomplete line differs from the bytes after the last line feed");
    }
  }

  const auto erwartet = referenzZeilen(strom);
  for (std::size_t i = 0; i < std::min(geliefert.size(), erwartet.size()); ++i) {
    if (geliefert[i] != erwartet[i]) {
      verletzt("line " + std::to_string(i) + " is " + zeige(geliefert[i]) + ", expected " +
               zeige(erwartet[i]));
    }
  }
  if (geliefert.size() != erwartet.size()) {
    verletzt(std::to_string(geliefert.size()) + " lines delivered, expected " +
             std::to_string(erwartet.size()));
  }
}

}  // namespace wivo::fuzz
