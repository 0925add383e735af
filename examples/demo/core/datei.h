#pragma once

// Files on disk for the demo core: results with a reason, reading with a limit, and writing so that
// a file is either replaced whole or left as it was.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace wivo::demo {

// Why a file operation failed, in the terms the page tells the user.
enum class Fehlerart {
  schreibgeschuetzt,  // read-only file system, no permission
  voll,               // no space left, quota exceeded, file too large for the file system
  nichtGefunden,      // the file or folder does not exist
  ungueltig,          // a name or path the core does not accept
  zuGross,            // larger than the core reads
  keinText,           // binary content
  andere,             // every other system error
};

struct SpeicherFehler {
  Fehlerart art = Fehlerart::andere;
  int fehlernummer = 0;  // errno of the failing call; 0 when the core found the fault itself
  std::string path;      // the file or folder concerned

  static SpeicherFehler ausErrno(int fehlernummer, std::string path);
};

struct Leer {};

// A value or the reason why there is none.
template <typename T>
class Ergebnis {
 public:
  Ergebnis(T value) : inhalt_(std::move(value)) {}
  Ergebnis(SpeicherFehler failure) : inhalt_(std::move(failure)) {}

  bool ok() const { return std::holds_alternative<T>(inhalt_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(inhalt_); }
  const T& value() const { return std::get<T>(inhalt_); }
  const SpeicherFehler& failure() const { return std::get<SpeicherFehler>(inhalt_); }

 private:
  std::variant<T, SpeicherFehler> inhalt_;
};

// The system calls through which the core changes the disk. Tests replace one of them to make it
// fail the way a full disk or a read-only mount does; everything else uses `echt()`.
struct Systemaufrufe {
  std::function<int(const char* path, int flags, mode_t modus)> opened;
  std::function<ssize_t(int fd, const void* daten, std::size_t laenge)> schreiben;
  std::function<int(int fd)> sync;
  // Renames `von` to `nach`; with `ersetzen` false it fails with EEXIST rather than replace a file.
  std::function<int(const char* von, const char* nach, bool ersetzen)> umbenennen;

  static Systemaufrufe echt();
};

// The whole file at `path` if it is a regular file of at most `hoechstens` bytes.
Ergebnis<std::string> readFile(const std::string& path, std::size_t hoechstens);

// At most the first `bytes` bytes of the file; empty when it cannot be read.
std::string dateiAnfang(const std::string& path, std::size_t bytes);

// Writes `content` to a new hidden file in `folder` and forces it to disk. Gives the file's path.
// On any failure nothing is left behind. `modus` is the permission of the new file (before umask).
Ergebnis<std::string> tempSchreiben(const std::string& folder, std::string_view name,
                                    std::string_view content, const Systemaufrufe& sys,
                                    mode_t modus = 0666);

// Replaces the file at `path` with `content`, or creates it: a temporary file beside it is written
// and synced, then renamed over the old one. A reader sees either the old or the new text, never
// a part, and a failure at any step leaves the old file as it was. An existing file keeps its
// permissions.
Ergebnis<Leer> atomarSchreiben(const std::string& path, std::string_view content,
                               const Systemaufrufe& sys);

// Makes the folder and any missing parents.
Ergebnis<Leer> ordnerAnlegen(const std::string& path);

// Forces a folder's entries to disk, so that a rename in it survives a power cut.
void ordnerSyncen(const std::string& path);

// The folder part and the last component of a path.
std::string ordnerVon(std::string_view path);
std::string nameVon(std::string_view path);

}  // namespace wivo::demo
