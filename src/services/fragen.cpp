/*
 * Carries out questions that arrive as a kind and a JSON object, and passes each result to the
 * question's callback. Links, files and folders to reveal are settled before answer() returns; the
 * remaining kinds go to dialog(), which fills the panel settings and leaves the reply to the
 * callback given to the desktop. That callback may run after this object is gone, so it captures
 * no `this`: it owns the answer callback and holds the reporter weakly.
 */
#include "services/fragen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/file_urls.h"
#include "util/terminal_text.h"
#include "util/uri.h"

namespace wivo {
namespace {

// Relative paths are taken from the current folder, as a file URL made from a path would be.
std::string absolute(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string base;
  // With a null buffer getcwd allocates the string itself, so it has to be freed here. If it
  // fails, base stays empty and the path is taken from the root: "a.txt" becomes "/a.txt".
  if (char* cwd = ::getcwd(nullptr, 0)) {
    base = cwd;
    std::free(cwd);
  }
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base.append(path);
}

// The error_code overload does not throw on a failed lookup; an unreadable folder or a dangling
// link then counts as missing.
bool exists(const std::string& path) {
  std::error_code failure;
  return std::filesystem::exists(path, failure);
}

// Turns an empty text into no value, so that an absent folder leaves the panel's directory unset
// instead of set to "".
std::optional<std::string> notEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

Fragen::Fragen(Desktop& desktop, WindowControl& window, std::function<bool()> english,
               std::function<void(std::string_view)> report)
    : desktop_(desktop),
      window_(window),
      english_(std::move(english)),
      report_(std::make_shared<const std::function<void(std::string_view)>>(std::move(report))) {}

void Fragen::answer(std::string_view art, const JsonObject& p, AntwortCallback antwort) {
  if (art == "oeffnen") {
    const std::string target = textOr(p, "ziel");
    std::optional<std::string> url;
    if (target.starts_with("http://") || target.starts_with("https://") ||
        target.starts_with("mailto:")) {
      // A malformed web or mail address leaves url empty and so ends in the same "not found"
      // answer as a missing file.
      if (uri::isWellFormed(target)) url = target;
    } else if (!target.empty()) {
      // An empty target names no file; a missing file cannot be opened by any handler.
      const std::string path = absolute(target);
      if (exists(path)) url = uri::fileUrl(path);
    }
    if (url && desktop_.openURL(*url)) {
      antwort(std::nullopt);
    } else {
      antwort(std::string(english_() ? "not found" : "nicht gefunden"));
    }
    return;
  }

  if (art == "zeigen") {
    const std::string path = textOr(p, "pfad");
    // An empty path must not reach absolute(), which would turn it into the current folder.
    if (!path.empty()) desktop_.revealInFileViewer(absolute(path));
    antwort(std::nullopt);
    return;
  }

  dialog(art, p, std::move(antwort));
}

void Fragen::dialog(std::string_view art, const JsonObject& p, AntwortCallback antwort) {
  const std::string folder = textOr(p, "ordner");
  PanelSettings s;
  s.message = textOr(p, "titel");
  enum class Dialog { Folder, Files, Save } dialog;
  if (art == "ordner") {
    s.title = english_() ? "Choose a Folder" : "Ordner wählen";
    dialog = Dialog::Folder;
    s.kind = PanelSettings::Kind::Open;
    s.canChooseDirectories = true;
    s.canChooseFiles = false;
    s.canCreateDirectories = true;
    s.allowsMultipleSelection = false;
    s.directory = notEmpty(textOr(p, "vorschlag"));
  } else if (art == "dateien") {
    dialog = Dialog::Files;
    s.kind = PanelSettings::Kind::Open;
    s.canChooseDirectories = false;
    s.canChooseFiles = true;
    s.allowsMultipleSelection = trueOr(p, "mehrere");
    const bool en = english_();
    s.title = s.allowsMultipleSelection ? (en ? "Open Files" : "Dateien öffnen")
                                        : (en ? "Open File" : "Datei öffnen");
    s.showsHiddenFiles = true;
    s.directory = notEmpty(folder);
  } else if (art == "speichern") {
    dialog = Dialog::Save;
    s.kind = PanelSettings::Kind::Save;
    s.title = english_() ? "Save" : "Sichern";
    s.canCreateDirectories = true;
    s.showsHiddenFiles = true;
    s.nameFieldStringValue = textOr(p, "name");
    s.extensionHidden = false;
    s.directory = notEmpty(folder);
  } else {
    antwort(std::nullopt);
    return;
  }

  Window* window = window_.window();
  if (!window) {
    // Questions come from the core, which starts after the window exists; answer rather than hang.
    antwort(dialog == Dialog::Files ? Antwort(std::vector<std::string>{}) : Antwort());
    return;
  }

  desktop_.showFileDialog(
      *window, s,
      [dialog, report = std::weak_ptr(report_), antwort = std::move(antwort)](
          bool confirmed, std::vector<std::string> pfade) {
        // Clearing the paths lets a cancelled dialog share the code below: an empty list for
        // files, nothing for a folder or a save.
        if (!confirmed) pfade.clear();
        // A name the core could not read is left out, so the answer can still be written; a
        // dialog of one path whose path is left out counts as cancelled.
        auto good = std::stable_partition(pfade.begin(), pfade.end(), isUtf8);
        // Two things can be missing: the reporter, once the questions are gone, and the function
        // inside it, if an empty one was passed in.
        if (auto m = report.lock(); m && *m) {
          for (auto it = good; it != pfade.end(); ++it) {
            (*m)("left out a chosen path that is not UTF-8: " + terminalSafe(*it));
          }
        }
        // Only now, since the report above reads the rejected tail. The partition was stable, so
        // with b invalid the paths a, b, c are answered as a, c.
        pfade.erase(good, pfade.end());
        if (dialog == Dialog::Files) {
          antwort(std::move(pfade));
        } else if (!pfade.empty()) {
          antwort(std::move(pfade.front()));
        } else {
          antwort(std::nullopt);
        }
      });
}

}  // namespace wivo
