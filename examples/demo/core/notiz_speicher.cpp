/*
 * Keeps notes as files of one folder and holds none in memory, so the folder itself is the only
 * index. An id from the caller must pass istGueltigeId before it becomes a path. New and imported
 * texts go to a temporary file first, and unterFreiemNamen then renames it to a free name;
 * renaming after a save and moving to the bin use that same step. Methods that give back a note
 * end in info, so the caller learns the id really taken, which may carry a number.
 */
#include "notiz_speicher.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "text.h"

namespace wivo::demo {
namespace {

// The leading dot makes istGueltigeId refuse this name, so the bin never shows up among the notes.
constexpr std::string_view kPapierkorb = ".papierkorb";

// Folds ASCII letters only; the bytes of multibyte UTF-8 characters pass unchanged.
char klein(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension with its dot, as written ("Notiz.MD" gives ".MD"), or nothing.
std::string_view endungVon(std::string_view name) {
  std::size_t punkt = name.rfind('.');
  // A dot at the very start begins a hidden name, not an extension, so ".md" has none.
  if (punkt == std::string_view::npos || punkt == 0) return {};
  return name.substr(punkt);
}

// Only the name is folded, so `endung` must be passed in lower case.
bool endungIst(std::string_view name, std::string_view endung) {
  std::string_view e = endungVon(name);
  if (e.size() != endung.size()) return false;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (klein(e[i]) != endung[i]) return false;
  }
  return true;
}

std::string_view stammVon(std::string_view name) {
  return name.substr(0, name.size() - endungVon(name).size());
}

// With a null buffer realpath allocates the result by malloc, hence the release by free. A path
// that does not exist gives nothing.
std::optional<std::string> echterPfad(const std::string& pfad) {
  std::unique_ptr<char, decltype(&std::free)> echt(::realpath(pfad.c_str(), nullptr), &std::free);
  if (!echt) return std::nullopt;
  return std::string(echt.get());
}

// For example, 2 s and 500000000 ns give 2 * 1000 + 500 = 2500.
std::int64_t millisekunden(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

NotizSpeicher::NotizSpeicher(std::string ordner, std::string ersatzTitel, Systemaufrufe sys)
    : ordner_(std::move(ordner)), ersatzTitel_(std::move(ersatzTitel)), sys_(std::move(sys)) {
  while (ordner_.size() > 1 && ordner_.back() == '/') ordner_.pop_back();
}

bool NotizSpeicher::istGueltigeId(std::string_view id) {
  if (id.empty() || id.front() == '.' || id.size() > NAME_MAX) return false;
  if (id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos) {
    return false;
  }
  if (stammVon(id).empty() || !istUtf8(id)) return false;
  return endungIst(id, ".md") || endungIst(id, ".txt");
}

std::string NotizSpeicher::pfadVon(std::string_view id) const {
  return ordner_ + "/" + std::string(id);
}

Ergebnis<Leer> NotizSpeicher::ordnerAnlegen() const { return demo::ordnerAnlegen(ordner_); }

// stat follows symbolic links, so a link to a regular file counts as a note, while a folder named
// "x.md" is refused.
Ergebnis<Notiz> NotizSpeicher::info(std::string_view id) const {
  if (!istGueltigeId(id)) return SpeicherFehler{Fehlerart::ungueltig, 0, std::string(id)};
  std::string pfad = pfadVon(id);
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) return SpeicherFehler::ausErrno(errno, pfad);
  if (!S_ISREG(st.st_mode)) return SpeicherFehler{Fehlerart::ungueltig, 0, pfad};
  return Notiz{std::string(id), std::string(stammVon(id)), pfad, millisekunden(st),
               static_cast<std::uint64_t>(st.st_size)};
}

Ergebnis<std::vector<Notiz>> NotizSpeicher::liste() const {
  struct Schliessen {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Schliessen> ordner(::opendir(ordner_.c_str()));
  if (!ordner) return SpeicherFehler::ausErrno(errno, ordner_);
  std::vector<Notiz> notizen;
  while (dirent* eintrag = ::readdir(ordner.get())) {
    std::string_view name(eintrag->d_name);
    if (!istGueltigeId(name)) continue;
    auto notiz = info(name);
    // An entry that info refuses, such as a file removed since readdir, is skipped and does not
    // fail the whole list.
    if (notiz) notizen.push_back(std::move(notiz.wert()));
  }
  std::sort(notizen.begin(), notizen.end(), [](const Notiz& a, const Notiz& b) {
    if (a.geaendert != b.geaendert) return a.geaendert > b.geaendert;
    // Names are unique in a folder, so this tie-break makes the order the same on each call.
    return a.id < b.id;
  });
  return notizen;
}

Ergebnis<std::string> NotizSpeicher::lesen(std::string_view id) const {
  if (!istGueltigeId(id)) return SpeicherFehler{Fehlerart::ungueltig, 0, std::string(id)};
  auto inhalt = dateiLesen(pfadVon(id), kHoechstGroesse);
  if (!inhalt) return inhalt.fehler();
  return alsUtf8(inhalt.wert());
}

Ergebnis<std::string> NotizSpeicher::unterFreiemNamen(const std::string& von,
                                                      const std::string& zielOrdner,
                                                      const std::string& stamm,
                                                      std::string_view endung) {
  // With "Titel.md" taken, the second round tries "Titel (2).md". The rename itself tells whether
  // a name is taken, through EEXIST, so no separate test can be out of date by then. Any other
  // error ends the search, as do 999 taken names.
  for (int nummer = 1; nummer < 1000; ++nummer) {
    std::string name = stamm;
    if (nummer > 1) name += " (" + std::to_string(nummer) + ")";
    name += endung;
    std::string ziel = zielOrdner + "/" + name;
    // Renaming a note to the name it has already is no rename at all.
    if (ziel == von) return name;
    if (sys_.umbenennen(von.c_str(), ziel.c_str(), false) == 0) {
      ordnerSyncen(zielOrdner);
      // A move between folders changes both directories, so the source is synced too.
      if (ordnerVon(von) != zielOrdner) ordnerSyncen(ordnerVon(von));
      return name;
    }
    if (errno != EEXIST) return SpeicherFehler::ausErrno(errno, zielOrdner);
  }
  return SpeicherFehler::ausErrno(EEXIST, zielOrdner);
}

Ergebnis<Notiz> NotizSpeicher::neu(std::string_view titel, std::string_view text) {
  std::string stamm = dateinameAusTitel(titel, ersatzTitel_);
  auto temp = tempSchreiben(ordner_, stamm, text, sys_);
  if (!temp) return temp.fehler();
  // The text is complete before the note's name appears; if no name can be had, the temporary file
  // is removed again.
  auto name = unterFreiemNamen(temp.wert(), ordner_, stamm, ".md");
  if (!name) {
    ::unlink(temp.wert().c_str());
    return name.fehler();
  }
  return info(name.wert());
}

Ergebnis<Notiz> NotizSpeicher::speichern(std::string_view id, std::string_view titel,
                                         std::string_view text) {
  if (!istGueltigeId(id)) return SpeicherFehler{Fehlerart::ungueltig, 0, std::string(id)};
  const std::string pfad = pfadVon(id);
  auto geschrieben = atomarSchreiben(pfad, text, sys_);
  if (!geschrieben) return geschrieben.fehler();

  std::string stamm = dateinameAusTitel(titel, ersatzTitel_);
  // When "Titel (2).md" is saved under the title "Titel" and "Titel.md" is still taken, the search
  // reaches the note's own path and keeps its name.
  if (stamm == stammVon(id)) return info(id);
  // The text is safe under the old name; a rename that fails leaves the note there.
  auto name = unterFreiemNamen(pfad, ordner_, stamm, endungVon(id));
  // A failed rename is not reported; the note comes back with its old id.
  return info(name ? std::string_view(name.wert()) : id);
}

Ergebnis<Leer> NotizSpeicher::loeschen(std::string_view id) {
  auto notiz = info(id);
  if (!notiz) return notiz.fehler();
  const std::string korb = ordner_ + "/" + std::string(kPapierkorb);
  // EEXIST is the normal case from the second deletion on.
  if (::mkdir(korb.c_str(), 0777) != 0 && errno != EEXIST) {
    return SpeicherFehler::ausErrno(errno, ordner_);
  }
  auto name = unterFreiemNamen(notiz.wert().pfad, korb, std::string(stammVon(id)), endungVon(id));
  if (!name) return name.fehler();
  return Leer{};
}

std::optional<std::string> NotizSpeicher::idVon(const std::string& pfad) const {
  std::string name = nameVon(pfad);
  if (!istGueltigeId(name)) return std::nullopt;
  auto hier = echterPfad(ordner_);
  // Comparing the resolved folders lets different spellings of the same folder match, by links or
  // "..", while the file's own name stays as given.
  auto dort = echterPfad(ordnerVon(pfad));
  if (!hier || !dort || *hier != *dort) return std::nullopt;
  if (!info(name)) return std::nullopt;
  return name;
}

Ergebnis<Notiz> NotizSpeicher::importieren(const std::string& pfad) {
  if (auto id = idVon(pfad)) return info(*id);
  auto inhalt = dateiLesen(pfad, kHoechstGroesse);
  if (!inhalt) return inhalt.fehler();
  // This has to come before alsUtf8, which turns any bytes into valid UTF-8 and would let binary
  // data through.
  if (!istText(inhalt.wert())) return SpeicherFehler{Fehlerart::keinText, 0, pfad};

  const std::string name = nameVon(pfad);
  const bool markdown = endungIst(name, ".md") || endungIst(name, ".markdown");
  std::string stamm = dateinameAusTitel(stammVon(name), ersatzTitel_);
  auto temp = tempSchreiben(ordner_, stamm, alsUtf8(inhalt.wert()), sys_);
  if (!temp) return temp.fehler();
  // "Liste.markdown" becomes "Liste.md", and "daten.csv" becomes "daten.txt", since the store
  // accepts only these two extensions.
  auto neuerName = unterFreiemNamen(temp.wert(), ordner_, stamm, markdown ? ".md" : ".txt");
  if (!neuerName) {
    ::unlink(temp.wert().c_str());
    return neuerName.fehler();
  }
  return info(neuerName.wert());
}

}  // namespace wivo::demo
