#pragma once

// The core's error log: "fehler.log" in the data folder, where the host's notice about the end of
// the core sends the user for details. Each entry is one line, dated in UTC; the file is only ever
// appended to, and made only when there is something to say.

#include <string>
#include <string_view>

namespace wivo::demo {

class FehlerLog {
 public:
  explicit FehlerLog(const std::string& datenOrdner);

  // Appends one entry; line breaks in the text become blanks. A log that cannot be written is
  // left alone: it must never stop the core.
  void schreiben(std::string_view text) const;

  const std::string& path() const { return path_; }

  // From now on an exception that nothing catches and a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
  // SIGILL, SIGABRT) leave their reason in this log before the process ends as it would have.
  // Called once, by the program; the last call wins.
  void absturzMelden() const;

 private:
  std::string path_;
};

}  // namespace wivo::demo
