#pragma once

// The settings file and the language rule.
//
// Input: one mode byte, then the data.
//   Mode below 0x80, settings: the data is the settings file. Mode % 10 == 0 writes it unchanged;
//   1 to 9 take it as a UTF-8 text and write it as UTF-8 with a byte order mark, or as UTF-16 LE,
//   UTF-16 BE, UTF-32 LE or UTF-32 BE, each without and with a byte order mark.
//   Mode 0x80 and above, languages: the data is split at NUL bytes into the values of LANGUAGE,
//   LC_ALL, LC_MESSAGES and LANG, and a `sprache` setting; missing parts are unset.
//
// Checked for the settings: `sprache` and `hgFarbe` read as the reference reading of the same text
// does (the last member of that name when it is a string); the encoding of the text changes
// nothing; the language and background rules follow from what was read. For the languages: every
// tag is well formed and listed once; the list is LANGUAGE's entries followed by the locale of the
// first variable set, each read as the locale alone would be; and English is the rule's result.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fuzz/checks/farbe.h"
#include "fuzz/checks/gemeinsam.h"
#include "shell/einstellungen.h"
#include "window/farbe.h"

namespace wivo::fuzz {

class SettingsFolder {
 public:
  static const SettingsFolder& get() {
    static const SettingsFolder folder;
    return folder;
  }

  void writeOut(std::string_view content) const {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write the settings file");
    std::size_t written = 0;
    while (written < content.size()) {
      const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  std::string path;
  std::string file;

  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

 private:
  SettingsFolder() {
    // The file is rewritten for every input; on a disk file system truncating and rewriting it
    // waits for the disk, in memory it does not.
    const std::filesystem::path memory = "/dev/shm";
    const auto base =
        ::access(memory.c_str(), W_OK) == 0 ? memory : std::filesystem::temp_directory_path();
    std::string pattern = (base / "wivo-settings-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path = pattern;
    file = path + "/einstellungen.json";
  }
  ~SettingsFolder() {
    std::error_code failure;
    std::filesystem::remove_all(path, failure);
  }
};

// UTF-8 to UTF-16 or UTF-32 in either byte order, written independently of the host's decoder.
inline std::string encode(std::string_view utf8, int width, bool big) {
  std::string from;
  auto unit = [&](std::uint32_t u) {
    for (int k = 0; k < width; ++k) {
      const int shift = big ? 8 * (width - 1 - k) : 8 * k;
      from += static_cast<char>((u >> shift) & 0xFF);
    }
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    std::uint32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (width == 2 && c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return from;
}

inline std::string optText(const std::optional<std::string>& t) {
  return t ? show(*t) : std::string("nothing");
}

// The two keys the host reads.
struct Read {
  std::optional<std::string> sprache;
  std::optional<std::string> hgFarbe;
  bool operator==(const Read&) const = default;
};

// Both keys, read from `content` written as the settings file.
inline Read readIn(std::string_view content) {
  const auto& folder = SettingsFolder::get();
  folder.writeOut(content);
  Read g{readEinstellung(folder.path, "sprache"), readEinstellung(folder.path, "hgFarbe")};
  for (const auto* value : {&g.sprache, &g.hgFarbe}) {
    if (*value && !isUtf8(**value)) violated("a setting read as no UTF-8: " + optText(*value));
  }
  return g;
}

inline void compareWithReference(std::string_view content, const Read& g) {
  std::string_view text = content;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Other byte order marks and NUL bytes select another encoding.
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") ||
      text.find('\0') != std::string_view::npos) {
    return;
  }
  RefDocument doc;
  const Verdict verdict = readReference(text, doc);
  const bool object = verdict == Verdict::json && doc.IsObject();
  for (auto [name, value] : {std::pair{"sprache", &g.sprache}, std::pair{"hgFarbe", &g.hgFarbe}}) {
    std::optional<std::string> expected;
    if (object) {
      const RefValue* m = lastMember(doc, name);
      if (m && m->IsString()) expected = std::string(asText(*m));
    }
    if (*value != expected) {
      violated(std::string(name) + " read as " + optText(*value) + ", expected " +
               optText(expected) + " from " + show(content));
    }
  }
}

inline void checkEinstellungen(std::string_view blob, unsigned mode) {
  const Read raw = readIn(blob);
  compareWithReference(blob, raw);

  const bool english = englishRule(raw.sprache, {"de-DE"});
  if (english != (raw.sprache ? *raw.sprache == "en" : false)) {
    violated("language rule with the setting " + optText(raw.sprache));
  }
  const Colour hg = hintergrundFrom(raw.hgFarbe);
  const auto readBack = raw.hgFarbe ? farbe(*raw.hgFarbe) : std::nullopt;
  if (hg != (readBack ? *readBack : *farbe("#070d16"))) {
    violated("background for " + optText(raw.hgFarbe));
  }

  const unsigned art = mode % 10;
  if (art == 0 || !isUtf8(blob) || blob.find('\0') != std::string_view::npos) return;
  std::string_view text = blob;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const bool bom = art % 2 == 1;
  // Without a mark, the encoding is told from the first two characters, which in a JSON text
  // are ASCII; a text that starts otherwise may be taken for another encoding, and rightly so.
  if (!bom && (text.size() < 2 || static_cast<unsigned char>(text[0]) >= 0x80 ||
               static_cast<unsigned char>(text[1]) >= 0x80)) {
    return;
  }
  std::string file;
  if (art == 1) {
    file = "\xEF\xBB\xBF" + std::string(text);
  } else {
    const int width = art <= 5 ? 2 : 4;
    const bool big = art == 4 || art == 5 || art == 8 || art == 9;
    if (bom) file = encode("\xEF\xBB\xBF", width, big);
    file += encode(text, width, big);
  }
  const Read encoded = readIn(file);
  if (encoded != raw) {
    violated("encoding " + std::to_string(art) + " reads sprache " + optText(encoded.sprache) +
             " and hgFarbe " + optText(encoded.hgFarbe) + " where UTF-8 reads " +
             optText(raw.sprache) + " and " + optText(raw.hgFarbe));
  }
}

// ---- languages ----

inline bool isTag(std::string_view tag) {
  auto parts = share(tag, '-');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto t = parts[i];
    if (t.empty() || t.size() > 8 || (i == 0 && t.size() < 2)) return false;
    for (char c : t) {
      const bool small = c >= 'a' && c <= 'z';
      const bool big = c >= 'A' && c <= 'Z';
      const bool digit = c >= '0' && c <= '9';
      if (i == 0 ? !small : !(small || big || digit)) return false;
    }
  }
  return true;
}

using EnvironmentValues = std::map<std::string, std::string, std::less<>>;

inline void checkLanguages(std::string_view blob) {
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  const auto parts = share(blob, '\0');
  EnvironmentValues env;
  for (std::size_t i = 0; i < 4 && i < parts.size(); ++i) env[kNames[i]] = std::string(parts[i]);
  auto variable = [](const EnvironmentValues& e) -> Variable {
    return [e](std::string_view name) -> std::optional<std::string> {
      auto it = e.find(name);
      if (it == e.end()) return std::nullopt;
      return it->second;
    };
  };
  const auto languages = preferredLanguages(variable(env));

  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (!isTag(languages[i])) violated("not a language tag: " + show(languages[i]));
    for (std::size_t k = 0; k < i; ++k) {
      if (languages[k] == languages[i]) violated("listed twice: " + show(languages[i]));
    }
  }

  // Each entry as the only locale.
  auto alone = [&](std::string_view value) {
    return preferredLanguages(variable(EnvironmentValues{{"LANG", std::string(value)}}));
  };
  std::vector<std::string> expected;
  auto take = [&](const std::vector<std::string>& tags) {
    if (tags.size() > 1) violated("one locale gave several languages");
    for (const auto& t : tags) {
      if (std::find(expected.begin(), expected.end(), t) == expected.end()) expected.push_back(t);
    }
  };
  if (auto it = env.find("LANGUAGE"); it != env.end() && !it->second.empty()) {
    for (auto entry : share(it->second, ':')) take(alone(entry));
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto it = env.find(name); it != env.end() && !it->second.empty()) {
      take(alone(it->second));
      break;
    }
  }
  if (languages != expected) violated("the list of languages is not LANGUAGE then the locale");

  std::optional<std::string> sprache;
  if (parts.size() > 4) sprache = std::string(parts[4]);
  const bool expectedEnglish =
      sprache ? *sprache == "en" : !languages.empty() && !languages.front().starts_with("de");
  if (englishRule(sprache, languages) != expectedEnglish) {
    violated("language rule for " + optText(sprache) + " on " +
             (languages.empty() ? std::string("no languages") : show(languages.front())));
  }
}

inline void checkEinstellungenOrLanguages(std::string_view input) {
  if (input.empty()) return;
  const auto mode = static_cast<unsigned char>(input[0]);
  if (mode >= 0x80) {
    checkLanguages(input.substr(1));
  } else {
    checkEinstellungen(input.substr(1), mode);
  }
}

}  // namespace wivo::fuzz
