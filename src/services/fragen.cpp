#include "services/fragen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dateien/dateiurl.h"
#include "util/terminal_text.h"
#include "util/uri.h"

namespace wivo {
namespace {

// Relative paths are taken from the current folder, as a file URL made from a path would be.
std::string absolut(std::string_view pfad) {
  if (pfad.starts_with('/')) return std::string(pfad);
  std::string basis;
  if (char* cwd = ::getcwd(nullptr, 0)) {
    basis = cwd;
    std::free(cwd);
  }
  if (basis.empty() || basis.back() != '/') basis.push_back('/');
  return basis.append(pfad);
}

bool existiert(const std::string& pfad) {
  std::error_code fehler;
  return std::filesystem::exists(pfad, fehler);
}

std::optional<std::string> nichtLeer(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

Fragen::Fragen(Desktop& desktop, FensterSteuerung& fenster, std::function<bool()> englisch,
               std::function<void(std::string_view)> melden)
    : desktop_(desktop),
      fenster_(fenster),
      englisch_(std::move(englisch)),
      melden_(std::make_shared<const std::function<void(std::string_view)>>(std::move(melden))) {}

void Fragen::beantworten(std::string_view art, const JsonObjekt& p, AntwortRueckruf antwort) {
  if (art == "oeffnen") {
    const std::string ziel = textOder(p, "ziel");
    std::optional<std::string> url;
    if (ziel.starts_with("http://") || ziel.starts_with("https://") ||
        ziel.starts_with("mailto:")) {
      if (uri::isWellFormed(ziel)) url = ziel;
    } else if (!ziel.empty()) {
      // An empty target names no file; a missing file cannot be opened by any handler.
      const std::string pfad = absolut(ziel);
      if (existiert(pfad)) url = uri::fileUrl(pfad);
    }
    if (url && desktop_.openURL(*url)) {
      antwort(std::nullopt);
    } else {
      antwort(std::string(englisch_() ? "not found" : "nicht gefunden"));
    }
    return;
  }

  if (art == "zeigen") {
    const std::string pfad = textOder(p, "pfad");
    if (!pfad.empty()) desktop_.revealInFileViewer(absolut(pfad));
    antwort(std::nullopt);
    return;
  }

  dialog(art, p, std::move(antwort));
}

void Fragen::dialog(std::string_view art, const JsonObjekt& p, AntwortRueckruf antwort) {
  const std::string ordner = textOder(p, "ordner");
  PanelSettings s;
  s.message = textOder(p, "titel");
  enum class Dialog { Ordner, Dateien, Speichern } dialog;
  if (art == "ordner") {
    s.title = englisch_() ? "Choose a Folder" : "Ordner wählen";
    dialog = Dialog::Ordner;
    s.kind = PanelSettings::Kind::Open;
    s.canChooseDirectories = true;
    s.canChooseFiles = false;
    s.canCreateDirectories = true;
    s.allowsMultipleSelection = false;
    s.directory = nichtLeer(textOder(p, "vorschlag"));
  } else if (art == "dateien") {
    dialog = Dialog::Dateien;
    s.kind = PanelSettings::Kind::Open;
    s.canChooseDirectories = false;
    s.canChooseFiles = true;
    s.allowsMultipleSelection = wahrOder(p, "mehrere");
    const bool en = englisch_();
    s.title = s.allowsMultipleSelection ? (en ? "Open Files" : "Dateien öffnen")
                                        : (en ? "Open File" : "Datei öffnen");
    s.showsHiddenFiles = true;
    s.directory = nichtLeer(ordner);
  } else if (art == "speichern") {
    dialog = Dialog::Speichern;
    s.kind = PanelSettings::Kind::Save;
    s.title = englisch_() ? "Save" : "Sichern";
    s.canCreateDirectories = true;
    s.showsHiddenFiles = true;
    s.nameFieldStringValue = textOder(p, "name");
    s.extensionHidden = false;
    s.directory = nichtLeer(ordner);
  } else {
    antwort(std::nullopt);
    return;
  }

  Window* fenster = fenster_.fenster();
  if (!fenster) {
    // Questions come from the core, which starts after the window exists; answer rather than hang.
    antwort(dialog == Dialog::Dateien ? Antwort(std::vector<std::string>{}) : Antwort());
    return;
  }

  desktop_.showFileDialog(
      *fenster, s,
      [dialog, melden = std::weak_ptr(melden_), antwort = std::move(antwort)](
          bool bestaetigt, std::vector<std::string> pfade) {
        if (!bestaetigt) pfade.clear();
        // A name the core could not read is left out, so the answer can still be written; a
        // dialog of one path whose path is left out counts as cancelled.
        auto gut = std::stable_partition(pfade.begin(), pfade.end(), istUtf8);
        if (auto m = melden.lock(); m && *m) {
          for (auto it = gut; it != pfade.end(); ++it) {
            (*m)("left out a chosen path that is not UTF-8: " + terminalSafe(*it));
          }
        }
        pfade.erase(gut, pfade.end());
        if (dialog == Dialog::Dateien) {
          antwort(std::move(pfade));
        } else if (!pfade.empty()) {
          antwort(std::move(pfade.front()));
        } else {
          antwort(std::nullopt);
        }
      });
}

}  // namespace wivo
