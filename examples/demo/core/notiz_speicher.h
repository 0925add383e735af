#pragma once

// The notes of the demo app: one text file per note in a notes folder. A note's id is its file
// name, its title the file name without the extension. Every write replaces a file whole (see
// atomarSchreiben), so a saved note survives any failure of a later save.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datei.h"

namespace wivo::demo {

struct Notiz {
  std::string id;              // the file name, e.g. "Einkauf.md"
  std::string titel;           // the file name without its extension
  std::string path;            // the absolute or folder-relative path of the file
  std::int64_t geaendert = 0;  // last change, milliseconds since 1970
  std::uint64_t groesse = 0;   // bytes
};

class NotizSpeicher {
 public:
  // The largest file that is read as a note or imported.
  static constexpr std::size_t kHoechstGroesse = 8 * 1024 * 1024;

  // `ersatzTitel` names a note whose title has no character usable in a file name.
  NotizSpeicher(std::string folder, std::string ersatzTitel,
                Systemaufrufe sys = Systemaufrufe::echt());

  const std::string& folder() const { return folder_; }

  // Makes the notes folder, with any missing parents.
  Ergebnis<Leer> ordnerAnlegen() const;

  // Every note in the folder, the most recently changed first. Hidden files, temporary files of an
  // interrupted save and files that are not .md or .txt are no notes.
  Ergebnis<std::vector<Notiz>> list() const;

  Ergebnis<Notiz> info(std::string_view id) const;
  // The note's text as UTF-8 (see alsUtf8).
  Ergebnis<std::string> readIn(std::string_view id) const;

  // A new note; a title that is taken already gets a number: "Titel (2)".
  Ergebnis<Notiz> fresh(std::string_view titel, std::string_view text);

  // Writes the note's text; when the title names another file, the note is then renamed to it. The
  // note may have been removed outside meanwhile: it is written anew rather than lost.
  Ergebnis<Notiz> speichern(std::string_view id, std::string_view titel, std::string_view text);

  // Moves the note into the hidden ".papierkorb" folder beside the notes rather than deleting it.
  Ergebnis<Leer> loeschen(std::string_view id);

  // Takes in a text file from elsewhere as a new note titled after the file. A file that lies in
  // the notes folder already is that note and is not copied.
  Ergebnis<Notiz> importieren(const std::string& path);

  // The id of the note stored at `path`, when the path names a note in this folder.
  std::optional<std::string> idVon(const std::string& path) const;

  std::string pfadVon(std::string_view id) const;

  // Whether `id` is a name the store could hold: a plain .md or .txt file name, not hidden.
  static bool istGueltigeId(std::string_view id);

 private:
  // Renames the file `von` (a path) to the first free name of `stamm` + `endung`, numbering it if
  // needed. Gives the new file name.
  Ergebnis<std::string> unterFreiemNamen(const std::string& von, const std::string& zielOrdner,
                                         const std::string& stamm, std::string_view endung);

  std::string folder_;
  std::string ersatzTitel_;
  Systemaufrufe sys_;
};

}  // namespace wivo::demo
