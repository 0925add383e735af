#include "fehler_log.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

namespace wivo::demo {
namespace {

// The date as "YYYY-MM-DDTHH:MM:SSZ" into `from` (20 bytes), by arithmetic alone, so that a signal
// handler may call it.
void zeitstempel(char* from) {
  const long long sekunden = static_cast<long long>(std::time(nullptr));
  long long tage = sekunden / 86400;
  long long rest = sekunden % 86400;
  if (rest < 0) {
    rest += 86400;
    --tage;
  }
  // Days since 1970-01-01 to year, month and day (the proleptic Gregorian calendar).
  const long long z = tage + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long tag = doy - (153 * mp + 2) / 5 + 1;
  const long long monat = mp < 10 ? mp + 3 : mp - 9;
  const long long jahr = yoe + era * 400 + (monat <= 2);
  const long long felder[] = {jahr, monat, tag, rest / 3600, rest / 60 % 60, rest % 60};
  const int breiten[] = {4, 2, 2, 2, 2, 2};
  const char trenner[] = {'-', '-', 'T', ':', ':', 'Z'};
  char* p = from;
  for (int i = 0; i < 6; ++i) {
    long long value = felder[i];
    for (int stelle = breiten[i] - 1; stelle >= 0; --stelle) {
      p[stelle] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    p += breiten[i];
    *p++ = trenner[i];
  }
}

// Appends bytes with the calls a signal handler may make.
void anhaengen(const char* path, const char* text, std::size_t laenge) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  while (laenge > 0) {
    const ssize_t n = ::write(fd, text, laenge);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += n;
    laenge -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Copies of what the handlers need, made before any of them can run.
constexpr std::size_t kPfadGroesse = 4096;
char gAbsturzPfad[kPfadGroesse];

struct Signal {
  int nummer;
  const char* name;
};
constexpr Signal kTodesSignale[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"},
};

void absturzEintrag(const char* grund, std::size_t laenge) {
  char zeile[512];
  zeitstempel(zeile);
  std::size_t n = 20;
  const char mitte[] = " Der Kern endet: ";
  std::memcpy(zeile + n, mitte, sizeof mitte - 1);
  n += sizeof mitte - 1;
  if (laenge > sizeof zeile - n - 1) laenge = sizeof zeile - n - 1;
  std::memcpy(zeile + n, grund, laenge);
  n += laenge;
  zeile[n++] = '\n';
  anhaengen(gAbsturzPfad, zeile, n);
}

void beiSignal(int nummer) {
  for (const auto& s : kTodesSignale) {
    if (s.nummer != nummer) continue;
    char grund[64] = "Signal ";
    std::size_t n = 7;
    const std::size_t laenge = std::strlen(s.name);
    std::memcpy(grund + n, s.name, laenge);
    n += laenge;
    absturzEintrag(grund, n);
  }
  // SA_RESETHAND has put the default action back: the signal ends the process as it would have.
  ::raise(nummer);
}

void beiTerminate() {
  std::string grund = "nicht abgefangene Ausnahme";
  if (const auto ausnahme = std::current_exception()) {
    try {
      std::rethrow_exception(ausnahme);
    } catch (const std::exception& e) {
      grund += ": ";
      grund += e.what();
    } catch (...) {
    }
  }
  for (char& c : grund) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  absturzEintrag(grund.data(), grund.size());
  // The reason is in the log; abort must not add its signal as a second one.
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

FehlerLog::FehlerLog(const std::string& datenOrdner) : path_(datenOrdner + "/fehler.log") {}

void FehlerLog::schreiben(std::string_view text) const {
  std::string zeile(20, ' ');
  zeitstempel(zeile.data());
  zeile += ' ';
  for (char c : text) zeile += c == '\n' || c == '\r' ? ' ' : c;
  zeile += '\n';
  anhaengen(path_.c_str(), zeile.data(), zeile.size());
}

void FehlerLog::absturzMelden() const {
  // A path too long for the copy leaves crashes unrecorded rather than recorded elsewhere.
  if (path_.size() >= kPfadGroesse) return;
  std::memcpy(gAbsturzPfad, path_.c_str(), path_.size() + 1);
  std::set_terminate(beiTerminate);
  struct sigaction aktion {};
  aktion.sa_handler = beiSignal;
  sigemptyset(&aktion.sa_mask);
  aktion.sa_flags = SA_RESETHAND;
  for (const auto& s : kTodesSignale) ::sigaction(s.nummer, &aktion, nullptr);
}

}  // namespace wivo::demo
