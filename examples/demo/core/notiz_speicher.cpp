/*
 * Keeps notes as files and reads their state from the file system on each call, with no list held
 * in memory. Text for a new or imported note first goes to a temporary file, which
 * unterFreiemNamen then renames to a free name; saving under a new title and deleting use the same
 * step. Ids are checked with istGueltigeId before they become paths, and info builds the Notiz
 * that callers get back.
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

// The leading dot makes istGueltigeId refuse this name, so list() passes over the folder.
constexpr std::string_view kPapierkorb = ".papierkorb";

char small(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension with its dot, as written ("Notiz.MD" gives ".MD"), or nothing.
std::string_view endungVon(std::string_view name) {
  // Only the last dot counts: "a.b.md" gives ".md". A dot in first place starts a hidden name, so
  // ".md" has no extension.
  std::size_t punkt = name.rfind('.');
  if (punkt == std::string_view::npos || punkt == 0) return {};
  return name.substr(punkt);
}

// `endung` must be given in lower case, since only the name's side is folded.
bool endungIst(std::string_view name, std::string_view endung) {
  std::string_view e = endungVon(name);
  if (e.size() != endung.size()) return false;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (small(e[i]) != endung[i]) return false;
  }
  return true;
}

std::string_view stammVon(std::string_view name) {
  return name.substr(0, name.size() - endungVon(name).size());
}

// Resolves links and relative parts. realpath allocates the result with malloc, hence the free
// deleter; a path that does not exist gives nullopt.
std::optional<std::string> echterPfad(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> echt(::realpath(path.c_str(), nullptr), &std::free);
  if (!echt) return std::nullopt;
  return std::string(echt.get());
}

// Widened before multiplying so the product is computed in 64 bits. Nanoseconds are cut, not
// rounded: 12 s and 345678901 ns give 12345.
std::int64_t millisekunden(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

// Trailing slashes go because unterFreiemNamen compares paths as text; "notes//" becomes "notes",
// while "/" stays.
NotizSpeicher::NotizSpeicher(std::string folder, std::string ersatzTitel, Systemaufrufe sys)
    : folder_(std::move(folder)), ersatzTitel_(std::move(ersatzTitel)), sys_(std::move(sys)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

bool NotizSpeicher::istGueltigeId(std::string_view id) {
  if (id.empty() || id.front() == '.' || id.size() > NAME_MAX) return false;
  // A slash would lead out of the folder, and a NUL would end the path early once it is passed as
  // a C string.
  if (id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos) {
    return false;
  }
  if (stammVon(id).empty() || !istUtf8(id)) return false;
  return endungIst(id, ".md") || endungIst(id, ".txt");
}

std::string NotizSpeicher::pfadVon(std::string_view id) const {
  return folder_ + "/" + std::string(id);
}

Ergebnis<Leer> NotizSpeicher::ordnerAnlegen() const { return demo::ordnerAnlegen(folder_); }

Ergebnis<Notiz> NotizSpeicher::info(std::string_view id) const {
  if (!istGueltigeId(id)) return SpeicherFehler{Fehlerart::ungueltig, 0, std::string(id)};
  std::string path = pfadVon(id);
  struct stat st {};
  // stat follows links, so a link to a regular file counts as a note; a folder named "x.md" is
  // refused below.
  if (::stat(path.c_str(), &st) != 0) return SpeicherFehler::ausErrno(errno, path);
  if (!S_ISREG(st.st_mode)) return SpeicherFehler{Fehlerart::ungueltig, 0, path};
  return Notiz{std::string(id), std::string(stammVon(id)), path, millisekunden(st),
               static_cast<std::uint64_t>(st.st_size)};
}

Ergebnis<std::vector<Notiz>> NotizSpeicher::list() const {
  struct Schliessen {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Schliessen> folder(::opendir(folder_.c_str()));
  if (!folder) return SpeicherFehler::ausErrno(errno, folder_);
  std::vector<Notiz> notizen;
  while (dirent* eintrag = ::readdir(folder.get())) {
    std::string_view name(eintrag->d_name);
    if (!istGueltigeId(name)) continue;
    // An entry that vanished since readdir, or is no regular file, is left out instead of failing
    // the whole list.
    auto notiz = info(name);
    if (notiz) notizen.push_back(std::move(notiz.value()));
  }
  std::sort(notizen.begin(), notizen.end(), [](const Notiz& a, const Notiz& b) {
    if (a.geaendert != b.geaendert) return a.geaendert > b.geaendert;
    // Ids are unique within the folder, so notes changed in the same millisecond still get a fixed
    // order.
    return a.id < b.id;
  });
  return notizen;
}

Ergebnis<std::string> NotizSpeicher::readIn(std::string_view id) const {
  if (!istGueltigeId(id)) return SpeicherFehler{Fehlerart::ungueltig, 0, std::string(id)};
  auto content = readFile(pfadVon(id), kHoechstGroesse);
  if (!content) return content.failure();
  return alsUtf8(content.value());
}

// Tries "Titel.md", "Titel (2).md" and so on up to "Titel (999).md". There is no separate
// existence check: the rename itself reports a taken name as EEXIST, which leads to the next
// number.
Ergebnis<std::string> NotizSpeicher::unterFreiemNamen(const std::string& von,
                                                      const std::string& zielOrdner,
                                                      const std::string& stamm,
                                                      std::string_view endung) {
  for (int nummer = 1; nummer < 1000; ++nummer) {
    std::string name = stamm;
    if (nummer > 1) name += " (" + std::to_string(nummer) + ")";
    name += endung;
    // With "Titel.md" taken, saving "Titel (2).md" under the title "Titel" arrives at its own path
    // on the second round and keeps its name.
    std::string target = zielOrdner + "/" + name;
    // Renaming a note to the name it has already is no rename at all.
    if (target == von) return name;
    if (sys_.umbenennen(von.c_str(), target.c_str(), false) == 0) {
      ordnerSyncen(zielOrdner);
      // A move between folders changes both directories, so the source is synced too.
      if (ordnerVon(von) != zielOrdner) ordnerSyncen(ordnerVon(von));
      return name;
    }
    // Another number would not help against any other error, so the search ends here.
    if (errno != EEXIST) return SpeicherFehler::ausErrno(errno, zielOrdner);
  }
  return SpeicherFehler::ausErrno(EEXIST, zielOrdner);
}

// The temporary file lies in the notes folder itself, so the final step is a rename within one
// directory. If no name can be had, the file is removed again.
Ergebnis<Notiz> NotizSpeicher::fresh(std::string_view titel, std::string_view text) {
  std::string stamm = dateinameAusTitel(titel, ersatzTitel_);
  auto temp = tempSchreiben(folder_, stamm, text, sys_);
  if (!temp) return temp.failure();
  auto name = unterFreiemNamen(temp.value(), folder_, stamm, ".md");
  if (!name) {
    ::unlink(temp.value().c_str());
    return name.failure();
  }
  return info(name.value());
}

// The text is written before the rename, so a failed write returns with the name unchanged. The id
// in the result may differ from the one passed in, and callers must go on with the new one.
Ergebnis<Notiz> NotizSpeicher::speichern(std::string_view id, std::string_view titel,
                                         std::string_view text) {
  if (!istGueltigeId(id)) return SpeicherFehler{Fehlerart::ungueltig, 0, std::string(id)};
  const std::string path = pfadVon(id);
  auto geschrieben = atomarSchreiben(path, text, sys_);
  if (!geschrieben) return geschrieben.failure();

  std::string stamm = dateinameAusTitel(titel, ersatzTitel_);
  if (stamm == stammVon(id)) return info(id);
  // The text is safe under the old name; a rename that fails leaves the note there.
  auto name = unterFreiemNamen(path, folder_, stamm, endungVon(id));
  // A failed rename is not reported as an error; the caller sees it only by the unchanged id.
  return info(name ? std::string_view(name.value()) : id);
}

Ergebnis<Leer> NotizSpeicher::loeschen(std::string_view id) {
  auto notiz = info(id);
  if (!notiz) return notiz.failure();
  const std::string korb = folder_ + "/" + std::string(kPapierkorb);
  // EEXIST is the usual case from the second deletion on.
  if (::mkdir(korb.c_str(), 0777) != 0 && errno != EEXIST) {
    return SpeicherFehler::ausErrno(errno, folder_);
  }
  // Deleting "A.md" twice keeps both copies, the later one as "A (2).md".
  auto name = unterFreiemNamen(notiz.value().path, korb, std::string(stammVon(id)), endungVon(id));
  if (!name) return name.failure();
  return Leer{};
}

// Folders are compared by their resolved paths, so a relative or linked spelling still matches.
// The file's own name is taken as written, and info must find the note.
std::optional<std::string> NotizSpeicher::idVon(const std::string& path) const {
  std::string name = nameVon(path);
  if (!istGueltigeId(name)) return std::nullopt;
  auto hier = echterPfad(folder_);
  auto dort = echterPfad(ordnerVon(path));
  if (!hier || !dort || *hier != *dort) return std::nullopt;
  if (!info(name)) return std::nullopt;
  return name;
}

Ergebnis<Notiz> NotizSpeicher::importieren(const std::string& path) {
  if (auto id = idVon(path)) return info(*id);
  auto content = readFile(path, kHoechstGroesse);
  if (!content) return content.failure();
  if (!isText(content.value())) return SpeicherFehler{Fehlerart::keinText, 0, path};

  const std::string name = nameVon(path);
  // Decides the stored extension: "Brief.MARKDOWN" becomes "Brief.md", while "log.csv" becomes
  // "log.txt".
  const bool markdown = endungIst(name, ".md") || endungIst(name, ".markdown");
  std::string stamm = dateinameAusTitel(stammVon(name), ersatzTitel_);
  auto temp = tempSchreiben(folder_, stamm, alsUtf8(content.value()), sys_);
  if (!temp) return temp.failure();
  auto neuerName = unterFreiemNamen(temp.value(), folder_, stamm, markdown ? ".md" : ".txt");
  if (!neuerName) {
    ::unlink(temp.value().c_str());
    return neuerName.failure();
  }
  return info(neuerName.value());
}

}  // namespace wivo::demo
