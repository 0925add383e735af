#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "bridge/dateiurl.h"
#include "services/navigation.h"
#include "shell/app.h"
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
  struct stat st {};
  return ::stat(pfad.c_str(), &st) == 0;
}

std::optional<std::string> nichtLeer(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

void App::hostFrage(std::string_view art, const JsonObjekt& p, AntwortRueckruf antwort) {
  const std::string titel = textOder(p, "titel");
  const std::string ordner = textOder(p, "ordner");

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
    if (url && desktop().openURL(*url)) {
      antwort(std::nullopt);
    } else {
      antwort(std::string(englisch() ? "not found" : "nicht gefunden"));
    }
    return;
  }

  if (art == "zeigen") {
    const std::string pfad = textOder(p, "pfad");
    if (!pfad.empty()) desktop().revealInFileViewer(absolut(pfad));
    antwort(std::nullopt);
    return;
  }

  PanelSettings s;
  s.message = titel;
  // Read only for a dialog: the language lies in the settings file.
  const auto en = [this] { return englisch(); };
  enum class Dialog { Ordner, Dateien, Speichern } dialog;
  if (art == "ordner") {
    s.title = en() ? "Choose a Folder" : "Ordner wählen";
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
    s.title = s.allowsMultipleSelection ? (en() ? "Open Files" : "Dateien öffnen")
                                        : (en() ? "Open File" : "Datei öffnen");
    s.showsHiddenFiles = true;
    s.directory = nichtLeer(ordner);
  } else if (art == "speichern") {
    dialog = Dialog::Speichern;
    s.kind = PanelSettings::Kind::Save;
    s.title = en() ? "Save" : "Sichern";
    s.canCreateDirectories = true;
    s.showsHiddenFiles = true;
    s.nameFieldStringValue = textOder(p, "name");
    s.extensionHidden = false;
    s.directory = nichtLeer(ordner);
  } else {
    antwort(std::nullopt);
    return;
  }

  if (!fenster_.fenster()) {
    // Questions come from the core, which starts after the window exists; answer rather than hang.
    antwort(dialog == Dialog::Dateien ? Antwort(std::vector<std::string>{}) : Antwort());
    return;
  }

  std::weak_ptr<App> schwach = weak_from_this();
  desktop().showFileDialog(
      *fenster_.fenster(), s,
      [dialog, schwach, antwort = std::move(antwort)](bool bestaetigt,
                                                      std::vector<std::string> pfade) {
        const bool ok = bestaetigt;
        if (!ok) pfade.clear();
        // A name the core could not read is left out, so the answer can still be written; a
        // dialog of one path whose path is left out counts as cancelled.
        auto gut = std::stable_partition(pfade.begin(), pfade.end(), istUtf8);
        if (auto app = schwach.lock()) {
          for (auto it = gut; it != pfade.end(); ++it) {
            app->melden("left out a chosen path that is not UTF-8: " + lesbarerPfad(*it));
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
