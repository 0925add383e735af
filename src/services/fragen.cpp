#include <sys/stat.h>
#include <unistd.h>

#include "services/navigation.h"
#include "shell/app.h"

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
      if (gueltigeUrl(ziel)) url = ziel;
    } else if (!ziel.empty()) {
      // An empty target names no file; a missing file cannot be opened by any handler.
      const std::string pfad = absolut(ziel);
      if (existiert(pfad)) url = dateiUrl(pfad);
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
  enum class Dialog { Ordner, Dateien, Speichern } dialog;
  if (art == "ordner") {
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
    s.showsHiddenFiles = true;
    s.directory = nichtLeer(ordner);
  } else if (art == "speichern") {
    dialog = Dialog::Speichern;
    s.kind = PanelSettings::Kind::Save;
    s.canCreateDirectories = true;
    s.showsHiddenFiles = true;
    s.nameFieldStringValue = textOder(p, "name");
    s.extensionHidden = false;
    s.directory = nichtLeer(ordner);
  } else {
    antwort(std::nullopt);
    return;
  }

  if (!fenster) {
    // Questions come from the core, which starts after the window exists; answer rather than hang.
    antwort(dialog == Dialog::Dateien ? Antwort(std::vector<std::string>{}) : Antwort());
    return;
  }

  desktop().beginSheet(
      *fenster, s,
      [dialog, antwort = std::move(antwort)](int antwortCode, std::vector<std::string> pfade) {
        const bool ok = antwortCode == kModalResponseOK;
        if (dialog == Dialog::Dateien) {
          antwort(ok ? std::move(pfade) : std::vector<std::string>{});
        } else if (ok && !pfade.empty()) {
          antwort(std::move(pfade.front()));
        } else {
          antwort(std::nullopt);
        }
      });
}

}  // namespace wivo
