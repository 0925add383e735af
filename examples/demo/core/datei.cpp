/*
 * Turns POSIX file calls into an Ergebnis that holds either a value or a SpeicherFehler with the
 * errno sorted into a Fehlerart. Writing has a fixed order: atomarSchreiben splits the path, has
 * tempSchreiben fill and sync a file in the same folder, copies the old mode, renames and then
 * syncs the folder. Opening, writing, syncing and renaming for a write go through Systemaufrufe
 * and can be replaced, while reading and clean-up call the system directly.
 */
#include "datei.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace wivo::demo {
namespace {

// With ersetzen false an existing target must stay untouched, so the steps go from the strictest
// to the weakest: a rename with RENAME_NOREPLACE, then link and unlink, then a check followed by a
// plain rename.
int umbenennenEcht(const char* von, const char* nach, bool ersetzen) {
  if (ersetzen) return ::rename(von, nach);
  if (::renameat2(AT_FDCWD, von, AT_FDCWD, nach, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean the flag is not supported here; another error such as EEXIST is the
  // real answer and is passed on in errno.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without an exclusive rename: a hard link fails just the same when the name is
  // taken. Only where links are not supported either does a racy test stand in.
  if (::link(von, nach) == 0) {
    ::unlink(von);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return -1;
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link at nach also counts as taken.
  if (::lstat(nach, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(von, nach);
}

std::string zufallsEndung() {
  static std::mt19937_64 zufall{std::random_device{}()};
  static constexpr char kZiffern[] = "0123456789abcdef";
  std::uint64_t wert = zufall();
  std::string endung;
  // Takes the lowest four bits first, so 0x1A2B gives b2a1000000; ten digits use 40 of the 64
  // bits.
  for (int i = 0; i < 10; ++i, wert >>= 4) endung += kZiffern[wert & 0xF];
  return endung;
}

}  // namespace

SpeicherFehler SpeicherFehler::ausErrno(int fehlernummer, std::string pfad) {
  Fehlerart art = Fehlerart::andere;
  switch (fehlernummer) {
    case EROFS:
    case EACCES:
    case EPERM:
      art = Fehlerart::schreibgeschuetzt;
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      art = Fehlerart::voll;
      break;
    case ENOENT:
    case ENOTDIR:
      art = Fehlerart::nichtGefunden;
      break;
    case ENAMETOOLONG:
    case EISDIR:
      art = Fehlerart::ungueltig;
      break;
    default:
      break;
  }
  return SpeicherFehler{art, fehlernummer, std::move(pfad)};
}

Systemaufrufe Systemaufrufe::echt() {
  return Systemaufrufe{
      [](const char* pfad, int flags, mode_t modus) { return ::open(pfad, flags, modus); },
      [](int fd, const void* daten, std::size_t laenge) { return ::write(fd, daten, laenge); },
      [](int fd) { return ::fsync(fd); },
      umbenennenEcht,
  };
}

Ergebnis<std::string> dateiLesen(const std::string& pfad, std::size_t hoechstens) {
  // O_NONBLOCK keeps a FIFO given as a path from blocking the core; regular files ignore it.
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return SpeicherFehler::ausErrno(errno, pfad);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int fehler = errno;
    ::close(fd);
    return SpeicherFehler::ausErrno(fehler, pfad);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return SpeicherFehler{S_ISDIR(st.st_mode) ? Fehlerart::ungueltig : Fehlerart::keinText, 0,
                          pfad};
  }
  if (static_cast<std::uint64_t>(st.st_size) > hoechstens) {
    ::close(fd);
    return SpeicherFehler{Fehlerart::zuGross, 0, pfad};
  }
  std::string inhalt;
  inhalt.reserve(static_cast<std::size_t>(st.st_size));
  char stueck[65536];
  for (;;) {
    ssize_t n = ::read(fd, stueck, sizeof stueck);
    if (n > 0) {
      inhalt.append(stueck, static_cast<std::size_t>(n));
      // The size from fstat is a snapshot: a file that grows while it is read must hit the limit
      // here too.
      if (inhalt.size() > hoechstens) {
        ::close(fd);
        return SpeicherFehler{Fehlerart::zuGross, 0, pfad};
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int fehler = errno;
      ::close(fd);
      return SpeicherFehler::ausErrno(fehler, pfad);
    }
  }
  ::close(fd);
  return inhalt;
}

std::string dateiAnfang(const std::string& pfad, std::size_t bytes) {
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string anfang(bytes, '\0');
  std::size_t gelesen = 0;
  while (gelesen < bytes) {
    ssize_t n = ::read(fd, anfang.data() + gelesen, bytes - gelesen);
    if (n > 0) {
      gelesen += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  anfang.resize(gelesen);
  return anfang;
}

Ergebnis<std::string> tempSchreiben(const std::string& ordner, std::string_view name,
                                    std::string_view inhalt, const Systemaufrufe& sys,
                                    mode_t modus) {
  std::string temp;
  int fd = -1;
  for (int versuch = 0; versuch < 50 && fd < 0; ++versuch) {
    // For a.md in /n this gives /n/.a.md.tmp- and ten hex digits. O_EXCL makes a taken name fail
    // with EEXIST, and that failure alone leads to another try.
    temp = ordner + "/." + std::string(name) + ".tmp-" + zufallsEndung();
    fd = sys.oeffnen(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modus);
    if (fd < 0 && errno != EEXIST) return SpeicherFehler::ausErrno(errno, ordner);
  }
  if (fd < 0) return SpeicherFehler::ausErrno(EEXIST, ordner);

  // The errno arrives by value, so close and unlink cannot change it before it is reported.
  auto aufgeben = [&](int fehlernummer) {
    ::close(fd);
    ::unlink(temp.c_str());
    return SpeicherFehler::ausErrno(fehlernummer, ordner);
  };
  const char* daten = inhalt.data();
  std::size_t rest = inhalt.size();
  while (rest > 0) {
    ssize_t n = sys.schreiben(fd, daten, rest);
    if (n < 0) {
      if (errno == EINTR) continue;
      return aufgeben(errno);
    }
    // A write that takes nothing although there is room to give would loop for ever.
    if (n == 0) return aufgeben(ENOSPC);
    daten += n;
    rest -= static_cast<std::size_t>(n);
  }
  // Delayed allocation reports a full disk only here, and the rename must not publish a file whose
  // blocks have not reached the disk.
  if (sys.sync(fd) != 0) return aufgeben(errno);
  if (::close(fd) != 0) {
    int fehler = errno;
    ::unlink(temp.c_str());
    return SpeicherFehler::ausErrno(fehler, ordner);
  }
  // From here the caller owns the file and has to rename or unlink it.
  return temp;
}

Ergebnis<Leer> atomarSchreiben(const std::string& pfad, std::string_view inhalt,
                               const Systemaufrufe& sys) {
  const std::string ordner = ordnerVon(pfad);
  const std::string name = nameVon(pfad);
  // A path ending in a slash has an empty last component and is refused, as are the two folder
  // names.
  if (name.empty() || name == "." || name == "..") {
    return SpeicherFehler{Fehlerart::ungueltig, 0, pfad};
  }
  auto temp = tempSchreiben(ordner, name, inhalt, sys);
  if (!temp) return temp.fehler();
  struct stat alt {};
  // The temporary file got its mode from modus and the umask, so the old file's bits are copied
  // before the rename makes it visible. stat follows a symbolic link, so the mode is that of the
  // link's target.
  if (::stat(pfad.c_str(), &alt) == 0 && S_ISREG(alt.st_mode)) {
    ::chmod(temp.wert().c_str(), alt.st_mode & 07777);
  }
  if (sys.umbenennen(temp.wert().c_str(), pfad.c_str(), true) != 0) {
    int fehler = errno;
    ::unlink(temp.wert().c_str());
    return SpeicherFehler::ausErrno(fehler, pfad);
  }
  // The rename has already taken effect, so a failed sync of the folder is not reported.
  ordnerSyncen(ordner);
  return Leer{};
}

Ergebnis<Leer> ordnerAnlegen(const std::string& pfad) {
  std::string teil;
  std::size_t anfang = 0;
  while (anfang <= pfad.size()) {
    std::size_t ende = pfad.find('/', anfang);
    if (ende == std::string::npos) ende = pfad.size();
    // Each prefix is made in turn: /a//b tries /a, /a/ and /a//b, and the empty piece before the
    // first slash is skipped.
    teil = pfad.substr(0, ende);
    anfang = ende + 1;
    if (teil.empty()) continue;
    if (::mkdir(teil.c_str(), 0777) != 0 && errno != EEXIST) {
      return SpeicherFehler::ausErrno(errno, teil);
    }
  }
  // EEXIST above may have meant a plain file, so the end result is checked; an empty path fails
  // here with ENOENT.
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) return SpeicherFehler::ausErrno(errno, pfad);
  if (!S_ISDIR(st.st_mode)) return SpeicherFehler::ausErrno(ENOTDIR, pfad);
  return Leer{};
}

void ordnerSyncen(const std::string& pfad) {
  int fd = ::open(pfad.empty() ? "." : pfad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string ordnerVon(std::string_view pfad) {
  std::size_t strich = pfad.rfind('/');
  if (strich == std::string_view::npos) return ".";
  if (strich == 0) return "/";
  return std::string(pfad.substr(0, strich));
}

std::string nameVon(std::string_view pfad) {
  std::size_t strich = pfad.rfind('/');
  return std::string(strich == std::string_view::npos ? pfad : pfad.substr(strich + 1));
}

}  // namespace wivo::demo
