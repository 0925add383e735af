/*
 * Reads files up to a size limit, replaces them whole, and turns errno values into reasons a
 * caller can act on. A write runs in two stages: tempSchreiben fills and syncs a hidden file
 * beside the target, then atomarSchreiben gives it the old file's permissions, renames it over the
 * target and syncs the folder. Opening, writing, syncing and renaming the temporary file go
 * through Systemaufrufe, so each can be made to fail; close, unlink, chmod and the folder sync are
 * called directly.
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

// Returns 0, or -1 with errno set, like rename itself. Without `ersetzen` it tries three ways in
// turn, and a taken name ends each of them with EEXIST.
int umbenennenEcht(const char* von, const char* nach, bool ersetzen) {
  if (ersetzen) return ::rename(von, nach);
  if (::renameat2(AT_FDCWD, von, AT_FDCWD, nach, RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL (the file system does not know the flag) and ENOSYS (the kernel lacks the call)
  // lead to the fallbacks; EEXIST and the rest are the real answer.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without an exclusive rename: a hard link fails just the same when the name is
  // taken. Only where links are not supported either does a racy test stand in.
  if (::link(von, nach) == 0) {
    ::unlink(von);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return -1;
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
  // name.
  if (::lstat(nach, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(von, nach);
}

// Ten hex digits from the low 40 bits, lowest digit first: a value ending in 0x2f starts the text
// with "f2".
std::string zufallsEndung() {
  static std::mt19937_64 zufall{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t value = zufall();
  std::string endung;
  for (int i = 0; i < 10; ++i, value >>= 4) endung += kDigits[value & 0xF];
  return endung;
}

}  // namespace

// Errno values not listed stay `andere`. The number is kept as well, since DemoKern::meldung words
// EACCES and EROFS differently although both are `schreibgeschuetzt`.
SpeicherFehler SpeicherFehler::ausErrno(int fehlernummer, std::string path) {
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
  return SpeicherFehler{art, fehlernummer, std::move(path)};
}

Systemaufrufe Systemaufrufe::echt() {
  return Systemaufrufe{
      [](const char* path, int flags, mode_t modus) { return ::open(path, flags, modus); },
      [](int fd, const void* daten, std::size_t laenge) { return ::write(fd, daten, laenge); },
      [](int fd) { return ::fsync(fd); },
      umbenennenEcht,
  };
}

Ergebnis<std::string> readFile(const std::string& path, std::size_t hoechstens) {
  // O_NONBLOCK keeps a FIFO given as a path from blocking the core; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return SpeicherFehler::ausErrno(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    int failure = errno;
    ::close(fd);
    return SpeicherFehler::ausErrno(failure, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // No system call failed here, so the errno is 0. A folder is `ungueltig`; a FIFO, socket or
    // device is `keinText`.
    return SpeicherFehler{S_ISDIR(st.st_mode) ? Fehlerart::ungueltig : Fehlerart::keinText, 0,
                          path};
  }
  if (static_cast<std::uint64_t>(st.st_size) > hoechstens) {
    ::close(fd);
    return SpeicherFehler{Fehlerart::zuGross, 0, path};
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char stueck[65536];
  for (;;) {
    ssize_t n = ::read(fd, stueck, sizeof stueck);
    if (n > 0) {
      content.append(stueck, static_cast<std::size_t>(n));
      // Checked again while reading, since the file may have grown after fstat or may report a
      // size smaller than its content.
      if (content.size() > hoechstens) {
        ::close(fd);
        return SpeicherFehler{Fehlerart::zuGross, 0, path};
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int failure = errno;
      ::close(fd);
      return SpeicherFehler::ausErrno(failure, path);
    }
  }
  ::close(fd);
  return content;
}

// Opening errors give an empty text, and a read error gives what was read so far. The cut counts
// bytes, so it can fall inside a UTF-8 character.
std::string dateiAnfang(const std::string& path, std::size_t bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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

Ergebnis<std::string> tempSchreiben(const std::string& folder, std::string_view name,
                                    std::string_view content, const Systemaufrufe& sys,
                                    mode_t modus) {
  std::string temp;
  int fd = -1;
  // O_EXCL makes a taken name fail with EEXIST, and only that draws a new ending. After 50
  // collisions the EEXIST itself is reported.
  for (int versuch = 0; versuch < 50 && fd < 0; ++versuch) {
    temp = folder + "/." + std::string(name) + ".tmp-" + zufallsEndung();
    fd = sys.opened(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modus);
    if (fd < 0 && errno != EEXIST) return SpeicherFehler::ausErrno(errno, folder);
  }
  if (fd < 0) return SpeicherFehler::ausErrno(EEXIST, folder);

  // Takes the error number as an argument, so errno is read before close and unlink can change it.
  auto aufgeben = [&](int fehlernummer) {
    ::close(fd);
    ::unlink(temp.c_str());
    return SpeicherFehler::ausErrno(fehlernummer, folder);
  };
  const char* daten = content.data();
  std::size_t rest = content.size();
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
  // The descriptor is not closed a second time after a failed close: on Linux it is already
  // released, and its number may belong to another file.
  if (::close(fd) != 0) {
    int failure = errno;
    ::unlink(temp.c_str());
    return SpeicherFehler::ausErrno(failure, folder);
  }
  return temp;
}

Ergebnis<Leer> atomarSchreiben(const std::string& path, std::string_view content,
                               const Systemaufrufe& sys) {
  const std::string folder = ordnerVon(path);
  const std::string name = nameVon(path);
  if (name.empty() || name == "." || name == "..") {
    return SpeicherFehler{Fehlerart::ungueltig, 0, path};
  }
  auto temp = tempSchreiben(folder, name, content, sys);
  if (!temp) return temp.failure();
  struct stat alt {};
  // The mode is set before the rename, so the new file never stands under `path` with other
  // permissions. The mask 07777 drops the file type bits.
  if (::stat(path.c_str(), &alt) == 0 && S_ISREG(alt.st_mode)) {
    ::chmod(temp.value().c_str(), alt.st_mode & 07777);
  }
  if (sys.umbenennen(temp.value().c_str(), path.c_str(), true) != 0) {
    int failure = errno;
    ::unlink(temp.value().c_str());
    return SpeicherFehler::ausErrno(failure, path);
  }
  ordnerSyncen(folder);
  return Leer{};
}

// Works through the prefixes: "/a/b" gives "" (skipped), "/a" and "/a/b".
Ergebnis<Leer> ordnerAnlegen(const std::string& path) {
  std::string teil;
  std::size_t anfang = 0;
  while (anfang <= path.size()) {
    std::size_t endAt = path.find('/', anfang);
    if (endAt == std::string::npos) endAt = path.size();
    teil = path.substr(0, endAt);
    anfang = endAt + 1;
    if (teil.empty()) continue;
    // EEXIST also comes when a plain file has the name, so the stat after the loop decides whether
    // `path` really is a folder.
    if (::mkdir(teil.c_str(), 0777) != 0 && errno != EEXIST) {
      return SpeicherFehler::ausErrno(errno, teil);
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SpeicherFehler::ausErrno(errno, path);
  if (!S_ISDIR(st.st_mode)) return SpeicherFehler::ausErrno(ENOTDIR, path);
  return Leer{};
}

void ordnerSyncen(const std::string& path) {
  int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// "a/b.md" gives "a", "b.md" gives "." and "/b.md" gives "/".
std::string ordnerVon(std::string_view path) {
  std::size_t strich = path.rfind('/');
  if (strich == std::string_view::npos) return ".";
  if (strich == 0) return "/";
  return std::string(path.substr(0, strich));
}

// A path ending in a slash gives an empty name, which atomarSchreiben refuses.
std::string nameVon(std::string_view path) {
  std::size_t strich = path.rfind('/');
  return std::string(strich == std::string_view::npos ? path : path.substr(strich + 1));
}

}  // namespace wivo::demo
