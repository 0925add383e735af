/*
 * Answers the requests of a note-taking page and keeps its unsaved drafts. The first letter of an
 * incoming line selects its kind: a request is looked up in a table of handlers, which reply
 * through `ausgabe_` with a "U" line. A handler that needs the host sends an "H" line with a
 * number and leaves a continuation in `offen_`; the "A" line with that number runs it, and only
 * then does the page get its answer. Drafts in `entwuerfe_` take precedence over the files until
 * they are saved, discarded or rescued by `sichern`.
 */
#include "demo_kern.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "einstellungen_schreiben.h"
#include "shell/einstellungen.h"
#include "text.h"
#include "util/uri.h"

namespace wivo::demo {
namespace {

// Compact JSON objects for lines. Texts that are not UTF-8 (a file name from an old disk) are read
// as Latin-1, since the page can only take well-formed JSON.
class Object {
 public:
  // The object is opened here and closed by done(), so done() must come last and only once. The
  // members in between return *this for chaining.
  Object() { w_.StartObject(); }

  Object& text(std::string_view name, std::string_view value) {
    key(name);
    zeichenkette(value);
    return *this;
  }
  Object& number(std::string_view name, long long value) {
    key(name);
    w_.Int64(value);
    return *this;
  }
  Object& yes(std::string_view name, bool value) {
    key(name);
    w_.Bool(value);
    return *this;
  }
  // `json` is a JSON text already and goes in unchanged.
  Object& roh(std::string_view name, std::string_view json) {
    key(name);
    // RawValue copies the text without checking it, so a malformed `json` would spoil the whole
    // line. The type has no effect on the output, which is why numbers and arrays can pass through
    // here too.
    w_.RawValue(json.data(), json.size(), rapidjson::kObjectType);
    return *this;
  }
  Object& texts(std::string_view name, const std::vector<std::string>& werte) {
    key(name);
    w_.StartArray();
    for (const auto& value : werte) zeichenkette(value);
    w_.EndArray();
    return *this;
  }
  Object& rohListe(std::string_view name, const std::vector<std::string>& jsons) {
    key(name);
    w_.StartArray();
    // The writer sets the commas between the elements itself; each entry must be one complete JSON
    // value.
    for (const auto& json : jsons) w_.RawValue(json.data(), json.size(), rapidjson::kObjectType);
    w_.EndArray();
    return *this;
  }

  std::string done() {
    w_.EndObject();
    return std::string(puffer_.GetString(), puffer_.GetSize());
  }

 private:
  void key(std::string_view name) {
    w_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
  }
  void zeichenkette(std::string_view value) {
    // The writer does not check encodings by default, so a text that is not UTF-8 has to be
    // converted before it gets there.
    if (istUtf8(value)) {
      w_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    } else {
      std::string gueltig = alsUtf8(value);
      w_.String(gueltig.data(), static_cast<rapidjson::SizeType>(gueltig.size()));
    }
  }

  // Must stay declared before `w_`, which is initialised with a reference to it.
  rapidjson::StringBuffer puffer_;
  rapidjson::Writer<rapidjson::StringBuffer> w_{puffer_};
};

// Only puts the working directory in front: "notes" under "/home" becomes "/home/notes". The path
// need not exist, and ".." is not resolved. If the working directory cannot be determined, the
// relative path comes back unchanged.
std::string absolut(const std::string& path) {
  if (path.starts_with('/')) return path;
  char arbeit[4096];
  if (!::getcwd(arbeit, sizeof arbeit)) return path;
  return std::string(arbeit) + "/" + path;
}

// stat follows links, so a symbolic link to a folder counts as a folder, and one whose target is
// gone does not.
bool istOrdner(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Local time to the second. It has hyphens where a clock time would have colons because sichern
// puts it into a file name.
std::string zeitstempel() {
  std::time_t now = std::time(nullptr);
  std::tm ortszeit{};
  ::localtime_r(&now, &ortszeit);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &ortszeit);
  return text;
}

// The short code that goes to the page beside the readable message. It does not depend on the
// language, so it can be compared where the message cannot.
std::string_view code(const SpeicherFehler& f) {
  switch (f.art) {
    case Fehlerart::schreibgeschuetzt:
      return "schreibgeschuetzt";
    case Fehlerart::voll:
      return "voll";
    case Fehlerart::nichtGefunden:
      return "nicht_gefunden";
    case Fehlerart::ungueltig:
      return "ungueltig";
    case Fehlerart::zuGross:
      return "zu_gross";
    case Fehlerart::keinText:
      return "kein_text";
    case Fehlerart::andere:
      break;
  }
  return "fehler";
}

// Joins with line breaks between the parts and none at the end: "a" and "b" give "a\nb", and no
// parts give an empty text.
std::string verbunden(const std::vector<std::string>& teile) {
  std::string text;
  for (const auto& teil : teile) {
    if (!text.empty()) text += '\n';
    text += teil;
  }
  return text;
}

constexpr std::size_t kAuszugBytes = 90;

}  // namespace

// Owns copies of all its texts. Continuations capture it by value and run after later lines have
// been parsed, when views into the parser's document would no longer be valid.
struct DemoKern::Anfrage {
  std::string id = "null";  // the page's request number as JSON text, echoed in the answer
  std::map<std::string, std::string, std::less<>> p;  // the text members of "p"
  std::vector<std::string> dropPfade;

  // Tells a missing member from an empty one, which text() cannot: both give "" there. Handlers
  // rely on the difference, for instance verwerfen, which drops every draft when "id" is missing.
  bool hat(std::string_view name) const { return p.find(name) != p.end(); }
  std::string text(std::string_view name) const {
    auto it = p.find(name);
    return it == p.end() ? std::string() : it->second;
  }
};

// The host's "d" in plain form: a string fills `text`, an array fills `list`, and null or anything
// else leaves both empty. What an empty answer means depends on the question: exportieren reads it
// as cancelled, notizOeffnen as success.
struct DemoKern::HostAntwort {
  std::optional<std::string> text;
  std::vector<std::string> list;
};

// `datenOrdner_` is worked out from `umgebung_`, and `fehlerLog_` from `datenOrdner_`. Members are
// initialised in the order of their declaration in the class, so that order must keep these three
// as they stand here.
DemoKern::DemoKern(Variable environment, Output ausgabe, Systemaufrufe sys)
    : umgebung_(std::move(environment)),
      ausgabe_(std::move(ausgabe)),
      sys_(std::move(sys)),
      datenOrdner_(determineDatenOrdner(umgebung_)),
      fehlerLog_(datenOrdner_) {
  const std::string standard = datenOrdner_ + "/Notizen";
  std::string folder = standard;
  if (auto gewaehlt = readEinstellung(datenOrdner_, "notizOrdner");
      gewaehlt && !gewaehlt->empty()) {
    if (istOrdner(*gewaehlt)) {
      folder = *gewaehlt;
    } else {
      // A folder on a drive that is not plugged in: the notes go to the standard folder for now,
      // and the choice stays in the settings for the next start.
      startMeldungen_.push_back(
          t("Der Notizordner „" + *gewaehlt +
                "“ wurde nicht gefunden. Neue Notizen kommen vorerst in den Standardordner.",
            "The notes folder “" + *gewaehlt +
                "” was not found. New notes go to the standard folder for now."));
    }
  }
  speicherWaehlen(folder);
  // The welcome note is written only when the standard folder is in use and did not exist yet. A
  // user who deletes the note therefore does not get it back at the next start as long as the
  // folder remains.
  if (folder == standard && !istOrdner(standard)) {
    if (auto angelegt = speicher_->ordnerAnlegen(); !angelegt) {
      startMeldungen_.push_back(meldung(angelegt.failure()));
    } else {
      willkommen();
    }
  }
  // Logged now, but also kept: no page is listening yet, so hallo hands them over with its answer.
  for (const auto& meldung : startMeldungen_) fehlerLog_.schreiben(meldung);
}

// The first start shows what the app can do, in a note the user may keep or delete.
void DemoKern::willkommen() {
  // A file URL needs an absolute path, while the data folder may have been given as a relative
  // one.
  const std::string ordnerUrl = uri::fileUrl(absolut(speicher_->folder()));
  std::string text;
  if (englisch()) {
    text =
        "This note is a plain text file in your notes folder. Whatever you write here stays an "
        "ordinary file that any editor can open.\n\n"
        "## Getting around\n\n"
        "- **Ctrl+N** creates a note, **Ctrl+S** saves it.\n"
        "- **Ctrl+E** switches between editing and the preview.\n"
        "- Drop text files onto the window, or press **Ctrl+O**, to import them.\n"
        "- The buttons above the note export, show, open and print it.\n\n"
        "## Links\n\n"
        "In the preview a click on https://example.org opens the browser. In the editor, "
        "Ctrl+click a link.\n"
        "A link to a file or folder opens it with its default application: ";
    text += "[notes folder](" + ordnerUrl + ")\n\n";
    text += "- [x] Start WIVO Note\n- [ ] Write a first note of your own\n";
  } else {
    text =
        "Diese Notiz ist eine gewöhnliche Textdatei in Ihrem Notizordner. Was Sie hier "
        "schreiben, lässt sich mit jedem Editor öffnen.\n\n"
        "## So geht es\n\n"
        "- **Strg+N** legt eine Notiz an, **Strg+S** speichert sie.\n"
        "- **Strg+E** wechselt zwischen Bearbeiten und Vorschau.\n"
        "- Textdateien ins Fenster ziehen oder **Strg+O** drücken, um sie zu importieren.\n"
        "- Die Knöpfe über der Notiz exportieren, zeigen, öffnen und drucken sie.\n\n"
        "## Links\n\n"
        "In der Vorschau öffnet ein Klick auf https://example.org den Browser. Im Editor "
        "genügt Strg+Klick auf einen Link.\n"
        "Ein Link auf eine Datei oder einen Ordner öffnet sie mit dem Standardprogramm: ";
    text += "[Notizordner](" + ordnerUrl + ")\n\n";
    text += "- [x] WIVO Note starten\n- [ ] Eine erste eigene Notiz schreiben\n";
  }
  speicher_->fresh(t("Willkommen", "Welcome"), text);
}

DemoKern::~DemoKern() = default;

// Replaces the storage and destroys the old one. The fallback name "Notiz" or "Note" is chosen at
// this moment; a later change of language reaches it only with the next call.
void DemoKern::speicherWaehlen(std::string folder) {
  speicher_ = std::make_unique<NotizSpeicher>(std::move(folder), t("Notiz", "Note"), sys_);
}

// Reads the setting afresh on each call, so a change made by einstellungenSetzen shows in the very
// next message and there is no cached value to renew.
bool DemoKern::englisch() const {
  return englishRule(readEinstellung(datenOrdner_, "sprache"), preferredLanguages(umgebung_));
}

std::string DemoKern::t(std::string_view deutsch, std::string_view english) const {
  return std::string(englisch() ? english : deutsch);
}

// Turns a failure into a sentence for the user. The language is asked for once and kept in `en`,
// since each call of englisch() reads the settings again.
std::string DemoKern::meldung(const SpeicherFehler& f) const {
  const bool en = englisch();
  const std::string& p = f.path;
  switch (f.art) {
    case Fehlerart::schreibgeschuetzt:
      // `schreibgeschuetzt` covers two situations: missing permission, which the user may be able
      // to change on the folder, and a read-only file system (EROFS), which gets the second
      // sentence.
      if (f.fehlernummer == EACCES || f.fehlernummer == EPERM) {
        return en ? "No permission to write to “" + p + "”."
                  : "Keine Berechtigung, in „" + p + "“ zu schreiben.";
      }
      return en ? "“" + p + "” is read-only." : "„" + p + "“ ist schreibgeschützt.";
    case Fehlerart::voll:
      return en ? "The disk holding “" + p + "” is full."
                : "Auf dem Datenträger von „" + p + "“ ist kein Platz mehr frei.";
    case Fehlerart::nichtGefunden:
      return en ? "“" + p + "” was not found." : "„" + p + "“ wurde nicht gefunden.";
    case Fehlerart::ungueltig:
      return en ? "“" + p + "” cannot be used as a note file."
                : "„" + p + "“ kann nicht als Notizdatei dienen.";
    case Fehlerart::zuGross:
      // The figure is plain text and not derived from the limit passed to readFile, so the two
      // have to be changed together.
      return en ? "“" + p + "” is larger than 8 MB." : "„" + p + "“ ist größer als 8 MB.";
    case Fehlerart::keinText:
      return en ? "“" + p + "” is not a text file." : "„" + p + "“ ist keine Textdatei.";
    case Fehlerart::andere:
      break;
  }
  // Reached only by `andere`, where the system's own description of the errno is the best
  // explanation available.
  const std::string grund = std::strerror(f.fehlernummer);
  return en ? "Error with “" + p + "”: " + grund : "Fehler bei „" + p + "“: " + grund;
}

// ---- lines ----

bool DemoKern::zeile(std::string_view zeile) {
  // Returns false only for a line starting with 'Q'. Empty lines, unknown letters and malformed
  // payloads are passed over with true, so one bad line does not end the conversation.
  if (zeile.empty()) return true;
  const std::string_view payload = zeile.substr(1);
  switch (zeile.front()) {
    case 'R':
      anfrageAusR(payload);
      break;
    case 'A':
      antwortAusA(payload);
      break;
    case 'O':
      dateienAusO(payload);
      break;
    case 'Q':
      return false;
    default:
      break;
  }
  return true;
}

// Unpacks two layers of JSON. The outer object carries the page's message as a string in "r", and
// that string is itself JSON: {"r":"{\"id\":7,\"m\":\"notizen.liste\"}"} becomes request 7 for
// list().
void DemoKern::anfrageAusR(std::string_view payload) {
  Anfrage a;
  std::string r;
  {
    // simdjson reads a little past the end of its input, hence the padded copy. Everything needed
    // later is copied out of this block, because the views point into the parser's document.
    simdjson::padded_string json(payload);
    simdjson::dom::object aussen;
    if (aussen_.parse(json).get_object().get(aussen) != simdjson::SUCCESS) return;
    std::string_view rText;
    if (aussen["r"].get_string().get(rText) != simdjson::SUCCESS) return;
    r = rText;
    simdjson::dom::array pfade;
    // Paths of dropped files stand in the outer object beside "r". A member of the same name
    // within the request itself is not looked at.
    if (aussen["z"]["pfade"].get_array().get(pfade) == simdjson::SUCCESS) {
      for (auto path : pfade) {
        std::string_view text;
        if (path.get_string().get(text) == simdjson::SUCCESS) a.dropPfade.emplace_back(text);
      }
    }
  }

  // A page message that is no request object (a plain word, say) asks for nothing.
  simdjson::padded_string json(r);
  simdjson::dom::object anfrage;
  if (innen_.parse(json).get_object().get(anfrage) != simdjson::SUCCESS) return;
  simdjson::dom::element id;
  // Kept as JSON text, so the page gets back exactly the kind of value it sent: 7 stays a number
  // and "x" keeps its quotes. Without an id it remains "null".
  if (anfrage["id"].get(id) == simdjson::SUCCESS) a.id = simdjson::minify(id);
  simdjson::dom::object p;
  if (anfrage["p"].get_object().get(p) == simdjson::SUCCESS) {
    for (auto feld : p) {
      std::string_view text;
      // Members that are not strings are skipped, so {"titel":5} looks to a handler as if no title
      // had been sent. If a key occurs twice, the first text wins.
      if (feld.value.get_string().get(text) == simdjson::SUCCESS) a.p.emplace(feld.key, text);
    }
  }
  std::string_view method;
  if (anfrage["m"].get_string().get(method) != simdjson::SUCCESS) {
    // Without an id the page could not match the answer to a request, so nothing is sent.
    if (a.id != "null")
      failure(a, "unbekannt", t("Anfrage ohne Methode.", "Request without method."));
    return;
  }

  // Built once, at the first request that names a method. The keys are views of string literals
  // and live as long as the program. A new request needs an entry here and a member function
  // taking the Anfrage.
  static const std::map<std::string_view, Handler> kHandler = {
      {"kern.hallo", &DemoKern::hallo},
      {"notizen.liste", &DemoKern::list},
      {"notizen.laden", &DemoKern::laden},
      {"notizen.neu", &DemoKern::fresh},
      {"notizen.entwurf", &DemoKern::entwurf},
      {"notizen.speichern", &DemoKern::speichern},
      {"notizen.alle_speichern", &DemoKern::alleSpeichern},
      {"notizen.verwerfen", &DemoKern::verwerfen},
      {"notizen.loeschen", &DemoKern::loeschen},
      {"notizen.export", &DemoKern::exportieren},
      {"notizen.import", &DemoKern::importieren},
      {"notizen.import_drop", &DemoKern::importDrop},
      {"notizen.zeigen", &DemoKern::zeigen},
      {"notizen.oeffnen", &DemoKern::notizOeffnen},
      {"link.oeffnen", &DemoKern::linkOeffnen},
      {"ordner.waehlen", &DemoKern::ordnerWaehlen},
      {"einstellungen.setzen", &DemoKern::einstellungenSetzen},
  };
  auto handler = kHandler.find(method);
  if (handler == kHandler.end()) {
    failure(a, "unbekannt", t("Unbekannte Anfrage: ", "Unknown request: ") + std::string(method));
    return;
  }
  (this->*(handler->second))(a);
}

void DemoKern::antwortAusA(std::string_view payload) {
  simdjson::padded_string json(payload);
  simdjson::dom::object antwort;
  if (aussen_.parse(json).get_object().get(antwort) != simdjson::SUCCESS) return;
  int64_t hid = 0;
  if (antwort["hid"].get_int64().get(hid) != simdjson::SUCCESS) return;
  auto isOpen = offen_.find(hid);
  // A number that was never given out, or whose question has been answered already, is ignored, so
  // a repeated answer cannot run a continuation twice.
  if (isOpen == offen_.end()) return;

  HostAntwort content;
  simdjson::dom::element d;
  if (antwort["d"].get(d) == simdjson::SUCCESS) {
    std::string_view text;
    simdjson::dom::array list;
    if (d.get_string().get(text) == simdjson::SUCCESS) {
      content.text = std::string(text);
    } else if (d.get_array().get(list) == simdjson::SUCCESS) {
      for (auto eintrag : list) {
        if (eintrag.get_string().get(text) == simdjson::SUCCESS) content.list.emplace_back(text);
      }
    }
  }
  // The question is closed before its continuation runs, which may ask the next one.
  Weiter weiter = std::move(isOpen->second);
  offen_.erase(isOpen);
  weiter(content);
}

// The payload is a bare JSON array of paths. The files are imported at once, whether or not a page
// is there; only the news of it may have to wait.
void DemoKern::dateienAusO(std::string_view payload) {
  simdjson::padded_string json(payload);
  simdjson::dom::array list;
  if (aussen_.parse(json).get_array().get(list) != simdjson::SUCCESS) return;
  std::vector<std::string> pfade;
  for (auto eintrag : list) {
    std::string_view text;
    if (eintrag.get_string().get(text) == simdjson::SUCCESS) pfade.emplace_back(text);
  }
  std::vector<std::string> meldungen;
  std::vector<std::string> notizen = importNotizen(pfade, meldungen);
  if (seiteDa_) {
    ereignis("notizen.geoeffnet",
             Object().rohListe("notizen", notizen).texts("meldungen", meldungen).done());
  } else {
    // The page has not sent "kern.hallo" yet and would miss an event, so the results are
    // collected, across several such lines if need be, until hallo delivers them.
    wartendGeoeffnet_.insert(wartendGeoeffnet_.end(), notizen.begin(), notizen.end());
    wartendMeldungen_.insert(wartendMeldungen_.end(), meldungen.begin(), meldungen.end());
  }
}

// ---- answers, events and host questions ----

void DemoKern::ok(const Anfrage& a, std::string_view datenJson) {
  // Put together by hand because the data can be any JSON value, such as "null" or a list. Request
  // 7 without data gives U{"id":7,"ok":true,"d":null}.
  std::string zeile = "U{\"id\":" + a.id + ",\"ok\":true,\"d\":";
  zeile += datenJson;
  zeile += '}';
  ausgabe_(zeile);
}

void DemoKern::failure(const Anfrage& a, std::string_view code, std::string_view text) {
  // Each failure that reaches the page passes through this overload, so each is logged here as
  // well.
  fehlerLog_.schreiben(std::string(code) + ": " + std::string(text));
  ausgabe_(
      "U" +
      Object().roh("id", a.id).yes("ok", false).text("fehler", text).text("code", code).done());
}

// Puts the context before the reason: "The note was not created." and a full disk give "The note
// was not created. The disk holding “…” is full." Without context only the reason is sent.
void DemoKern::failure(const Anfrage& a, const SpeicherFehler& f, std::string_view zusammenhang) {
  std::string text(zusammenhang);
  if (!text.empty()) text += ' ';
  text += meldung(f);
  failure(a, code(f), text);
}

// An event answers no request: it carries its name in "e" and no "id", by which the page can tell
// the two kinds of "U" line apart.
void DemoKern::ereignis(std::string_view name, std::string_view datenJson) {
  ausgabe_("U" + Object().text("e", name).roh("d", datenJson).done());
}

// The continuation runs when the host answers, long after the calling handler has returned. It
// must therefore capture the request and its texts by value, never by reference to locals.
void DemoKern::frage(std::string_view art, std::string_view parameterJson, Weiter weiter) {
  const long long hid = naechsteHid_++;
  // Stored before the question goes out, so that even an answer arriving during the output call
  // finds its continuation.
  offen_.emplace(hid, std::move(weiter));
  ausgabe_("H" + Object().text("art", art).roh("p", parameterJson).number("hid", hid).done());
}

// ---- notes as JSON ----

std::string DemoKern::notizJson(const Notiz& notiz) const {
  // With a draft, title and excerpt show what the user last typed, while the time and size still
  // describe the file on disk.
  auto entwurf = entwuerfe_.find(notiz.id);
  const bool isOpen = entwurf != entwuerfe_.end();
  // The excerpt needs only the beginning, so a long list of notes does not read every file in
  // full.
  const std::string text = isOpen ? entwurf->second.text : dateiAnfang(notiz.path, 1024);
  return Object()
      .text("id", notiz.id)
      .text("titel", isOpen ? entwurf->second.titel : notiz.titel)
      .number("geaendert", notiz.geaendert)
      .number("groesse", static_cast<long long>(notiz.groesse))
      .yes("entwurf", isOpen)
      .text("auszug", auszug(text, kAuszugBytes))
      .done();
}

// Gives "[]" when the folder cannot be read and puts the reason into `meldungen`. The result is
// thus valid JSON in either case, and a caller that must tell an empty folder from a failed one
// has to look at the messages.
std::string DemoKern::listeJson(std::vector<std::string>* meldungen) {
  auto notizen = speicher_->list();
  if (!notizen) {
    if (meldungen) meldungen->push_back(meldung(notizen.failure()));
    return "[]";
  }
  std::string json = "[";
  for (const auto& notiz : notizen.value()) {
    // While only the "[" is there, the size is 1 and no comma is due; from the second note on
    // there is one.
    if (json.size() > 1) json += ',';
    json += notizJson(notiz);
  }
  json += ']';
  return json;
}

std::vector<std::string> DemoKern::importNotizen(const std::vector<std::string>& pfade,
                                                 std::vector<std::string>& meldungen) {
  std::vector<std::string> notizen;
  // One bad file does not stop the others: of three paths with one binary among them, two become
  // notes and one becomes a message.
  for (const auto& path : pfade) {
    auto notiz = speicher_->importieren(path);
    if (notiz) {
      notizen.push_back(notizJson(notiz.value()));
    } else {
      meldungen.push_back(t("Nicht importiert: ", "Not imported: ") + meldung(notiz.failure()));
    }
  }
  return notizen;
}

void DemoKern::importBeantworten(const Anfrage& a, const std::vector<std::string>& pfade) {
  std::vector<std::string> meldungen;
  std::vector<std::string> notizen = importNotizen(pfade, meldungen);
  // An error only if nothing came in and there is a reason for it. A partial success is answered
  // with ok and carries its messages along; an empty list of paths, as after a cancelled dialog,
  // gives ok with two empty lists.
  if (notizen.empty() && !meldungen.empty()) {
    failure(a, "import", verbunden(meldungen));
    return;
  }
  ok(a, Object().rohListe("notizen", notizen).texts("meldungen", meldungen).done());
}

// ---- the page's requests ----

void DemoKern::hallo(const Anfrage& a) {
  // From here on dateienAusO sends events instead of collecting. What was collected until now goes
  // out with this answer.
  seiteDa_ = true;
  std::vector<std::string> meldungen = startMeldungen_;
  meldungen.insert(meldungen.end(), wartendMeldungen_.begin(), wartendMeldungen_.end());
  const std::string notizen = listeJson(&meldungen);
  // Only "hell" selects the light theme; a missing setting or any other value gives "dunkel", so
  // the page always gets one of the two.
  const auto thema = readEinstellung(datenOrdner_, "thema");
  ok(a, Object()
            .text("sprache", englisch() ? "en" : "de")
            .text("spracheWahl", readEinstellung(datenOrdner_, "sprache").value_or(""))
            .text("thema", thema == "hell" ? "hell" : "dunkel")
            .text("ordner", absolut(speicher_->folder()))
            .text("datenOrdner", absolut(datenOrdner_))
            .roh("notizen", notizen)
            .rohListe("geoeffnet", wartendGeoeffnet_)
            .texts("meldungen", meldungen)
            .done());
  // Cleared once delivered, so a reload of the page, which says hello again, does not show the
  // same messages and files a second time.
  startMeldungen_.clear();
  wartendGeoeffnet_.clear();
  wartendMeldungen_.clear();
}

void DemoKern::list(const Anfrage& a) {
  std::vector<std::string> meldungen;
  std::string notizen = listeJson(&meldungen);
  // Here an unreadable folder is an error answer, whereas hallo sends an empty list with a message
  // so that the page can still start.
  if (!meldungen.empty()) {
    failure(a, "ordner", verbunden(meldungen));
    return;
  }
  ok(a, notizen);
}

void DemoKern::laden(const Anfrage& a) {
  const std::string id = a.text("id");
  // A failure of info is not acted on yet: if there is a draft, the note can be shown without its
  // file, and the time of change is then 0.
  auto notiz = speicher_->info(id);
  auto entwurf = entwuerfe_.find(id);
  if (entwurf != entwuerfe_.end()) {
    // A draft outlives a reload of the page and even the removal of its file.
    ok(a, Object()
              .text("id", id)
              .text("titel", entwurf->second.titel)
              .text("text", entwurf->second.text)
              .text("pfad", absolut(speicher_->pfadVon(id)))
              .number("geaendert", notiz ? notiz.value().geaendert : 0)
              .yes("entwurf", true)
              .done());
    return;
  }
  if (!notiz) return failure(a, notiz.failure());
  auto text = speicher_->readIn(id);
  if (!text) return failure(a, text.failure());
  ok(a, Object()
            .text("id", id)
            .text("titel", notiz.value().titel)
            .text("text", text.value())
            .text("pfad", absolut(notiz.value().path))
            .number("geaendert", notiz.value().geaendert)
            .yes("entwurf", false)
            .done());
}

void DemoKern::fresh(const Anfrage& a) {
  // Only a missing title gets the default. An empty one was sent on purpose and goes to the
  // storage as it is.
  const std::string titel = a.hat("titel") ? a.text("titel") : t("Neue Notiz", "New note");
  auto notiz = speicher_->fresh(titel, a.text("text"));
  if (!notiz) {
    return failure(a, notiz.failure(),
                   t("Die Notiz wurde nicht angelegt.", "The note was not created."));
  }
  ok(a, notizJson(notiz.value()));
}

void DemoKern::entwurf(const Anfrage& a) {
  const std::string id = a.text("id");
  // The id becomes the key under which sichern later saves the draft, so one the storage does not
  // accept is turned away now, while the page is waiting for an answer.
  if (!NotizSpeicher::istGueltigeId(id)) {
    return failure(a, SpeicherFehler{Fehlerart::ungueltig, 0, id});
  }
  // Replaces the earlier draft of this note completely, and only in memory; the file changes with
  // speichern or sichern.
  entwuerfe_[id] = Entwurf{a.text("titel"), a.text("text")};
  ok(a, "null");
}

void DemoKern::speichern(const Anfrage& a) {
  const std::string id = a.text("id");
  const std::string titel = a.text("titel");
  const std::string text = a.text("text");
  auto notiz = speicher_->speichern(id, titel, text);
  if (!notiz) {
    // The text stays as a draft: it is tried again at the end and rescued if need be.
    if (NotizSpeicher::istGueltigeId(id)) entwuerfe_[id] = Entwurf{titel, text};
    const std::string meldungText =
        t("Die Notiz wurde nicht gespeichert.", "The note was not saved.") + " " +
        meldung(notiz.failure()) + " " +
        t("Die zuletzt gespeicherte Fassung ist unverändert, und Ihre "
          "Änderungen bleiben im Editor.",
          "The last saved version is unchanged, and your changes stay in "
          "the editor.");
    return failure(a, code(notiz.failure()), meldungText);
  }
  // The saved note can come back with another id than the one asked for. Drafts under both are
  // removed, or an outdated one would cover the file just written.
  entwuerfe_.erase(id);
  entwuerfe_.erase(notiz.value().id);
  ok(a, notizJson(notiz.value()));
}

void DemoKern::alleSpeichern(const Anfrage& a) {
  std::optional<SpeicherFehler> ersterFehler;
  // With `retten` false, sichern returns false only after a failed save, and the first of these
  // fills `ersterFehler`. That is why it can be dereferenced below.
  if (sichern(false, &ersterFehler)) return ok(a, "null");
  failure(a, *ersterFehler,
          t("Nicht alle Änderungen wurden gespeichert.", "Not all changes were saved."));
}

void DemoKern::verwerfen(const Anfrage& a) {
  // With an id only that note's draft goes; without one, all of them. An id that has no draft is
  // no error.
  if (a.hat("id")) {
    entwuerfe_.erase(a.text("id"));
  } else {
    entwuerfe_.clear();
  }
  ok(a, "null");
}

void DemoKern::loeschen(const Anfrage& a) {
  const std::string id = a.text("id");
  auto geloescht = speicher_->loeschen(id);
  if (!geloescht) {
    return failure(a, geloescht.failure(),
                   t("Die Notiz wurde nicht gelöscht.", "The note was not deleted."));
  }
  // Only after the file is gone: if deleting fails, the unsaved text is still there.
  entwuerfe_.erase(id);
  ok(a, "null");
}

void DemoKern::exportieren(const Anfrage& a) {
  const std::string id = a.text("id");
  std::string titel;
  std::string text;
  // The draft is exported if there is one, so the exported text matches what the editor shows. The
  // note itself is not saved by this.
  if (auto entwurf = entwuerfe_.find(id); entwurf != entwuerfe_.end()) {
    titel = entwurf->second.titel;
    text = entwurf->second.text;
  } else {
    auto notiz = speicher_->info(id);
    if (!notiz) return failure(a, notiz.failure());
    auto gelesen = speicher_->readIn(id);
    if (!gelesen) return failure(a, gelesen.failure());
    titel = notiz.value().titel;
    text = std::move(gelesen.value());
  }
  Object p;
  p.text("titel", t("Notiz exportieren", "Export note"))
      .text("name", dateinameAusTitel(titel, t("Notiz", "Note")) + ".md");
  // Empty until the first successful export; the host then chooses where its dialog starts.
  if (!letzterExportOrdner_.empty()) p.text("ordner", letzterExportOrdner_);
  // The text travels with the question. Changes made while the dialog is open do not reach the
  // exported file.
  frage("speichern", p.done(), [this, a, text = std::move(text)](const HostAntwort& antwort) {
    // No path means the user cancelled, which is answered as a success without data.
    if (!antwort.text || antwort.text->empty()) return ok(a, "null");
    auto geschrieben = atomarSchreiben(*antwort.text, text, sys_);
    if (!geschrieben) {
      return failure(a, geschrieben.failure(),
                     t("Die Notiz wurde nicht exportiert.", "The note was not exported."));
    }
    // Remembered only after a successful write, so a folder that could not be written to is not
    // suggested next time.
    letzterExportOrdner_ = ordnerVon(*antwort.text);
    ok(a, Object().text("pfad", *antwort.text).done());
  });
}

void DemoKern::importieren(const Anfrage& a) {
  Object p;
  p.text("titel", t("Dateien als Notizen importieren", "Import files as notes"))
      .yes("mehrere", true);
  if (!letzterImportOrdner_.empty()) p.text("ordner", letzterImportOrdner_);
  frage("dateien", p.done(), [this, a](const HostAntwort& antwort) {
    // The folder of the first chosen file is remembered even if the import then fails. On
    // cancelling, the list is empty and the earlier folder stays.
    if (!antwort.list.empty()) letzterImportOrdner_ = ordnerVon(antwort.list.front());
    importBeantworten(a, antwort.list);
  });
}

void DemoKern::importDrop(const Anfrage& a) { importBeantworten(a, a.dropPfade); }

void DemoKern::zeigen(const Anfrage& a) {
  auto notiz = speicher_->info(a.text("id"));
  if (!notiz) return failure(a, notiz.failure());
  // The page is answered only once the host has reacted, and whatever the host replies counts as
  // done.
  frage("zeigen", Object().text("pfad", absolut(notiz.value().path)).done(),
        [this, a](const HostAntwort&) { ok(a, "null"); });
}

void DemoKern::notizOeffnen(const Anfrage& a) {
  auto notiz = speicher_->info(a.text("id"));
  if (!notiz) return failure(a, notiz.failure());
  const std::string path = absolut(notiz.value().path);
  frage("oeffnen", Object().text("ziel", path).done(), [this, a, path](const HostAntwort& antwort) {
    // For this question a text is the reason for a failure; no text means that the host raised no
    // objection.
    if (!antwort.text) return ok(a, "null");
    failure(a, "nicht_gefunden",
            t("Für „" + path + "“ ist kein Programm eingerichtet (" + *antwort.text + ").",
              "No program is set up for “" + path + "” (" + *antwort.text + ")."));
  });
}

void DemoKern::linkOeffnen(const Anfrage& a) {
  const std::string target = a.text("ziel");
  // The target comes from the page, not from the storage, and is passed on as it stands. The
  // answer is read as in notizOeffnen.
  frage("oeffnen", Object().text("ziel", target).done(),
        [this, a, target](const HostAntwort& antwort) {
          if (!antwort.text) return ok(a, "null");
          failure(a, "nicht_gefunden",
                  t("„" + target + "“ konnte nicht geöffnet werden (" + *antwort.text + ").",
                    "“" + target + "” could not be opened (" + *antwort.text + ")."));
        });
}

void DemoKern::ordnerWaehlen(const Anfrage& a) {
  frage("ordner",
        Object()
            .text("titel", t("Ordner für die Notizen wählen", "Choose a folder for the notes"))
            .text("vorschlag", absolut(speicher_->folder()))
            .done(),
        [this, a](const HostAntwort& antwort) {
          if (!antwort.text || antwort.text->empty()) return ok(a, "null");
          // Drafts belong to the notes of the folder they were made in.
          std::optional<SpeicherFehler> ersterFehler;
          // If one draft cannot be saved, the folder stays as it is. Drafts that were saved before
          // the failure have already left `entwuerfe_`, and the others remain with their notes.
          if (!sichern(false, &ersterFehler)) {
            return failure(a, *ersterFehler,
                           t("Der Ordner wurde nicht gewechselt, weil nicht alle Änderungen "
                             "gespeichert werden konnten.",
                             "The folder was not changed because not all changes could be "
                             "saved."));
          }
          speicherWaehlen(*antwort.text);
          std::vector<std::string> meldungen;
          // The new folder is in use already. If the choice cannot be recorded, that is only a
          // message in a successful answer, and the next start goes by the old setting.
          auto gemerkt =
              demo::einstellungenSetzen(datenOrdner_, {{"notizOrdner", *antwort.text}}, sys_);
          if (!gemerkt) {
            meldungen.push_back(
                t("Die Wahl gilt nur bis zum Beenden: ", "The choice lasts only until you quit: ") +
                meldung(gemerkt.failure()));
          }
          const std::string notizen = listeJson(&meldungen);
          ok(a, Object()
                    .text("ordner", absolut(speicher_->folder()))
                    .roh("notizen", notizen)
                    .texts("meldungen", meldungen)
                    .done());
        });
}

void DemoKern::einstellungenSetzen(const Anfrage& a) {
  std::vector<Aenderung> aenderungen;
  // Only these three keys can be set from the page; others in the request are ignored. The notes
  // folder is changed by ordnerWaehlen alone, since drafts must be saved first.
  for (std::string_view key : {"thema", "hgFarbe", "sprache"}) {
    if (!a.hat(key)) continue;
    std::string value = a.text(key);
    // An empty text removes the key: the host's default (the system language, say) applies again.
    aenderungen.emplace_back(std::string(key),
                             value.empty() ? std::nullopt : std::optional(std::move(value)));
  }
  if (!aenderungen.empty()) {
    // The qualification is needed: inside the class, the member of the same name hides the free
    // function.
    auto gesetzt = demo::einstellungenSetzen(datenOrdner_, aenderungen, sys_);
    if (!gesetzt) {
      return failure(a, gesetzt.failure(),
                     t("Die Einstellung wurde nicht gespeichert.", "The setting was not saved."));
    }
  }
  // The language is determined again after the change, so the page learns which one now applies,
  // even when its choice was removed and the system's preference decides.
  ok(a, Object().text("sprache", englisch() ? "en" : "de").done());
}

// ---- saving at the end ----

bool DemoKern::sichern() { return sichern(true, nullptr); }

// Each draft ends in one of three ways: saved in its note, rescued into "Gerettet" under the data
// folder if `retten` is set, or kept in `entwuerfe_` for another attempt. Only the last makes the
// result false. `ersterFehler` may be null.
bool DemoKern::sichern(bool retten, std::optional<SpeicherFehler>* ersterFehler) {
  bool alles = true;
  // The header has no increment because erase already gives the next entry; only a draft that
  // stays moves the iterator on at the end of the body.
  for (auto it = entwuerfe_.begin(); it != entwuerfe_.end();) {
    auto notiz = speicher_->speichern(it->first, it->second.titel, it->second.text);
    if (notiz) {
      it = entwuerfe_.erase(it);
      continue;
    }
    // Keeps the first failure only; later ones do not overwrite it.
    if (ersterFehler && !*ersterFehler) *ersterFehler = notiz.failure();
    if (retten) {
      const std::string folder = datenOrdner_ + "/Gerettet";
      const std::string path =
          folder + "/" + dateinameAusTitel(it->second.titel, "Notiz") + " " + zeitstempel() + ".md";
      const std::string grund = meldung(notiz.failure());
      // If the folder cannot be made, no write is attempted. The data folder may lie on another
      // disk than the notes, so this can succeed where saving the note did not.
      if (demo::ordnerAnlegen(folder) && atomarSchreiben(path, it->second.text, sys_)) {
        fehlerLog_.schreiben(grund + t(" Gerettet in „", " Rescued to “") + path + t("“.", "”."));
        // A rescued draft counts as kept: it leaves the map, and `alles` stays true although its
        // note was not updated.
        it = entwuerfe_.erase(it);
        continue;
      }
      fehlerLog_.schreiben(grund + t(" Nicht gesichert: „", " Not saved: “") + it->second.titel +
                           t("“.", "”."));
    }
    alles = false;
    ++it;
  }
  return alles;
}

}  // namespace wivo::demo
