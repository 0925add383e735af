#include "files/opened_files.h"

#include <iterator>
#include <utility>

#include "util/json.h"

namespace wivo {

OpenedFiles::OpenedFiles(KernBase& kern, WindowControl& window) : kern_(kern), window_(window) {}

void OpenedFiles::opened(std::vector<std::string> pfade) {
  if (!kernStarted_) {
    waiting_.insert(waiting_.end(), std::make_move_iterator(pfade.begin()),
                    std::make_move_iterator(pfade.end()));
    return;
  }
  // The user opened something, so the window comes forward even when every file was left out.
  anKern(pfade);
  if (window_.window()) window_.afterFront();
}

void OpenedFiles::kernLaeuft() {
  kernStarted_ = true;
  anKern(std::exchange(waiting_, {}));
}

void OpenedFiles::againStarted() {
  if (kernStarted_) window_.bringForward();
}

void OpenedFiles::anKern(const std::vector<std::string>& pfade) {
  if (pfade.empty()) return;
  if (auto list = jsonTextList(pfade)) kern_.send("O" + *list);
}

}  // namespace wivo
