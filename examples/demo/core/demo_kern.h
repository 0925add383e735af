#pragma once

// The demo core's side of the line protocol: it takes the host's lines (R, O, A, Q), answers the
// page's requests with U lines, and asks the host for dialogs and desktop actions with H lines.
// Input and output are plain text lines, so the whole exchange runs in tests without a host.

#include <simdjson.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datei.h"
#include "fehler_log.h"
#include "notiz_speicher.h"

namespace wivo::demo {

class DemoKern {
 public:
  // Looks up an environment variable: its value, or nothing when it is not set.
  using Variable = std::function<std::optional<std::string>(std::string_view)>;
  // Writes one line to the host; the line feed is the caller's.
  using Output = std::function<void(std::string_view zeile)>;

  DemoKern(Variable environment, Output ausgabe, Systemaufrufe sys = Systemaufrufe::echt());
  ~DemoKern();
  DemoKern(const DemoKern&) = delete;
  DemoKern& operator=(const DemoKern&) = delete;

  // One line from the host, without its line feed. False once the host has sent Q; the caller
  // then calls `sichern` and ends.
  bool zeile(std::string_view zeile);

  // Writes every draft the page left unsaved into its note. A draft that cannot be written there
  // goes into the folder "Gerettet" of the data folder instead. True when nothing is left unsaved.
  bool sichern();

  const std::string& datenOrdner() const { return datenOrdner_; }
  const FehlerLog& fehlerLog() const { return fehlerLog_; }
  const NotizSpeicher& speicher() const { return *speicher_; }

 private:
  struct Anfrage;
  struct HostAntwort;
  struct Entwurf {
    std::string titel;
    std::string text;
  };
  using Weiter = std::function<void(const HostAntwort&)>;
  using Handler = void (DemoKern::*)(const Anfrage&);

  void willkommen();
  bool englisch() const;
  std::string t(std::string_view deutsch, std::string_view english) const;
  std::string meldung(const SpeicherFehler& failure) const;

  // ---- lines ----
  void anfrageAusR(std::string_view payload);
  void antwortAusA(std::string_view payload);
  void dateienAusO(std::string_view payload);

  // ---- the page's requests ----
  void hallo(const Anfrage& a);
  void list(const Anfrage& a);
  void laden(const Anfrage& a);
  void fresh(const Anfrage& a);
  void entwurf(const Anfrage& a);
  void speichern(const Anfrage& a);
  void alleSpeichern(const Anfrage& a);
  void verwerfen(const Anfrage& a);
  void loeschen(const Anfrage& a);
  void exportieren(const Anfrage& a);
  void importieren(const Anfrage& a);
  void importDrop(const Anfrage& a);
  void zeigen(const Anfrage& a);
  void notizOeffnen(const Anfrage& a);
  void linkOeffnen(const Anfrage& a);
  void ordnerWaehlen(const Anfrage& a);
  void einstellungenSetzen(const Anfrage& a);

  // ---- answers, events and host questions ----
  void ok(const Anfrage& a, std::string_view datenJson);
  void failure(const Anfrage& a, std::string_view code, std::string_view text);
  void failure(const Anfrage& a, const SpeicherFehler& f, std::string_view zusammenhang = {});
  void ereignis(std::string_view name, std::string_view datenJson);
  void frage(std::string_view art, std::string_view parameterJson, Weiter weiter);

  // ---- notes as JSON ----
  std::string notizJson(const Notiz& notiz) const;
  // The notes of the folder as a JSON array; a folder that cannot be read gives an empty array and
  // a message.
  std::string listeJson(std::vector<std::string>* meldungen);
  // Imports the files: the JSON of each new note, and a message for each file that failed.
  std::vector<std::string> importNotizen(const std::vector<std::string>& pfade,
                                         std::vector<std::string>& meldungen);
  void importBeantworten(const Anfrage& a, const std::vector<std::string>& pfade);

  bool sichern(bool retten, std::optional<SpeicherFehler>* ersterFehler);
  void speicherWaehlen(std::string folder);

  Variable umgebung_;
  Output ausgabe_;
  Systemaufrufe sys_;
  std::string datenOrdner_;
  FehlerLog fehlerLog_;
  std::unique_ptr<NotizSpeicher> speicher_;
  std::vector<std::string> startMeldungen_;

  std::map<std::string, Entwurf, std::less<>> entwuerfe_;
  std::map<long long, Weiter> offen_;
  long long naechsteHid_ = 1;

  // Files opened from the desktop reach the core before the page has loaded; they are handed to the
  // page with its first answer.
  bool seiteDa_ = false;
  std::vector<std::string> wartendGeoeffnet_;  // JSON of the notes
  std::vector<std::string> wartendMeldungen_;

  std::string letzterExportOrdner_;
  std::string letzterImportOrdner_;

  simdjson::dom::parser aussen_;
  simdjson::dom::parser innen_;
};

}  // namespace wivo::demo
