#include "corelink/kern.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "corelink/grosser_speicher.h"
#include "corelink/line_cutter.h"

extern char** environ;

namespace wivo {
namespace {

constexpr const char* kTelemetrie = "DOTNET_CLI_TELEMETRY_OPTOUT";

// A core that does not take its quit line gets SIGTERM this long after the line was written.
constexpr auto kStoppNach = std::chrono::milliseconds(2000);

// How long `beenden` waits for the queued lines to be written. The wait blocks the main thread,
// and a core that has stopped reading would hold it forever once the pipe is full; after 2.0 s
// the forced stop is due anyway, so waiting longer could not help such a core, while a core that
// reads at all takes its lines in far less. The host then quits with the rest unwritten.
constexpr auto kSchreibGrenze = std::chrono::milliseconds(2000);

// Bytes the reader may have handed to the main queue before it stops reading. A core that floods
// its output while the main thread is busy then waits in its write instead of filling the host's
// memory; nothing is lost, the pipe just stays full until the main thread catches up.
constexpr std::size_t kUnterwegsGrenze = std::size_t{64} << 20;

// The longest line written from the caller's thread when nothing waits before it.
constexpr std::size_t kDirektGrenze = std::size_t{64} << 10;
// The most bytes of queued lines that the writer joins into one write.
constexpr std::size_t kSchreibSammlung = std::size_t{256} << 10;

// The reader reads into blocks of this size and hands runs of lines on as views into them.
constexpr std::size_t kBlock = std::size_t{1} << 20;
// The size asked of the system for the pipe of the core's output.
constexpr int kPipeGroesse = 1 << 20;
// A block with less room than this is replaced, so that reads stay large.
constexpr std::size_t kMindestLesen = std::size_t{64} << 10;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      schliessen();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { schliessen(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void schliessen() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

Fehler posixFehler(int fehler) { return Fehler{"POSIX", fehler, std::strerror(fehler)}; }

// The child process. Reaping and signalling share a lock, so SIGTERM can never reach another
// process that was given the pid after the core had been reaped.
struct Prozess {
  explicit Prozess(pid_t p) : pid(p) {}

  const pid_t pid;
  std::atomic<bool> laeuft{true};
  std::mutex mutex;
  bool eingesammelt = false;

  void terminieren() {
    std::lock_guard lock(mutex);
    if (!eingesammelt) ::kill(pid, SIGTERM);
  }

  // Blocks until the child has ended and reaps it.
  void abwarten() {
    siginfo_t info{};
    // WNOWAIT leaves the ended child as a zombie, which keeps its pid taken until it is reaped
    // under the lock below.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    laeuft = false;
    std::lock_guard lock(mutex);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    eingesammelt = true;
  }
};

// The main queue as long as the Kern lives. Threads that may outlive the Kern post through it.
struct Tor {
  std::mutex mutex;
  MainQueue* queue;
};

// The blocks the reader reads into. Bytes in blocks that the reader or posted lines still refer
// to count against the limit; the reader waits while there are too many. Blocks of the usual size
// are kept for reuse once free: fresh memory takes a page fault for every 4 KiB, and under a flood
// those faults cost more than the reads that fill the pages.
struct Last {
  std::mutex mutex;
  std::condition_variable frei;
  std::size_t bytes = 0;
  bool halt = false;
  std::vector<Speicher> vorrat;
};

// Enough for the blocks in flight while the main thread keeps up, and kept for this long (in
// milliseconds) after the last byte from the core.
constexpr std::size_t kVorrat = 16;
constexpr int kVorratFrist = 1000;

using Block = std::shared_ptr<char[]>;

Block neuerBlock(std::size_t groesse, const std::shared_ptr<Last>& last) {
  Speicher speicher;
  {
    std::lock_guard lock(last->mutex);
    last->bytes += groesse;
    if (groesse == kBlock && !last->vorrat.empty()) {
      speicher = std::move(last->vorrat.back());
      last->vorrat.pop_back();
    }
  }
  if (!speicher) speicher = speicherHolen(groesse + kZeilenPolster);
  return Block(speicher.release(), [last, groesse](char* p) {
    Speicher speicher(p);
    bool wecken;
    {
      std::lock_guard lock(last->mutex);
      wecken = last->bytes > kUnterwegsGrenze;
      last->bytes -= groesse;
      if (groesse == kBlock && last->vorrat.size() < kVorrat) {
        last->vorrat.push_back(std::move(speicher));
      }
    }
    if (wecken) last->frei.notify_one();
  });
}

}  // namespace

struct Kern::Zustand {
  Zustand(Kern* k, MainQueue& q, std::string ordner, std::string programm)
      : kern(k), queue(q), programmOrdner(std::move(ordner)), programm(std::move(programm)) {
    tor->queue = &q;
  }

  // Main thread only; null once the Kern is gone.
  Kern* kern;
  MainQueue& queue;
  const std::string programmOrdner;
  const std::string programm;  // empty: the core beside the host
  bool quitGesendet = false;
  bool gestartet = false;
  std::shared_ptr<Prozess> prozess;
  std::shared_ptr<Tor> tor = std::make_shared<Tor>();
  std::shared_ptr<Last> last = std::make_shared<Last>();

  Fd ein;     // writing end of the child's standard input
  Fd aus;     // reading end of the child's standard output
  Fd wecker;  // an eventfd that tells the reader and the writer to stop
  std::weak_ptr<Zustand> selbst;

  // The write queue "wivo.kern.schreiben".
  std::mutex schreibMutex;
  std::condition_variable schreibArbeit;
  std::condition_variable schreibFertig;
  std::deque<std::string> schlange;
  std::uint64_t eingereiht = 0;
  std::uint64_t erledigt = 0;
  bool schreibHalt = false;
  bool schreibtGerade = false;  // the writer holds lines it has taken from `schlange`
  bool direkt = false;          // lines may be written from the caller's thread
  bool quitEingereiht = false;  // the quit line is queued; nothing goes out after it
  std::thread schreiber;

  std::thread leser;

  // Lines read but not yet delivered. While a delivery task waits in the main queue, the reader
  // adds to it instead of posting another, so a busy main thread is woken once per turn rather
  // than once per read.
  struct Stapel {
    Block block;
    std::vector<LineCutter::Zeile> zeilen;
  };
  std::mutex zustellMutex;
  std::vector<Stapel> zustellung;
  bool zustellungGeplant = false;
  // Main thread only: lines taken over from `zustellung` and not yet handed on.
  std::deque<Stapel> wartend;
  std::size_t naechsteZeile = 0;
  bool angehalten = false;

  void einreihen(std::string zeile, bool quit);
  void schreiben();
  bool allesSchreiben(const std::string& bytes);
  void lesen();
  bool warteAufPlatz(std::size_t eigenerBlock);
  bool warteAufDaten();
  void liefern(Block block, std::vector<LineCutter::Zeile> zeilen);
  void zustellen();
};

bool Kern::Zustand::warteAufDaten() {
  pollfd fds[2] = {{aus.get(), POLLIN, 0}, {wecker.get(), POLLIN, 0}};
  // Kept blocks pay off while lines flow; once the core has been quiet for a second they go.
  int frist = kVorratFrist;
  for (;;) {
    const int bereit = ::poll(fds, 2, frist);
    if (bereit > 0) break;
    if (bereit == 0) {
      std::lock_guard lock(last->mutex);
      last->vorrat.clear();
      frist = -1;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return (fds[1].revents & POLLIN) == 0;
}

bool Kern::Zustand::warteAufPlatz(std::size_t eigenerBlock) {
  std::unique_lock lock(last->mutex);
  // The reader's own block does not count: a single line longer than the limit must still be
  // read to its end.
  last->frei.wait(lock,
                  [&] { return last->halt || last->bytes - eigenerBlock <= kUnterwegsGrenze; });
  return !last->halt;
}

void Kern::Zustand::lesen() {
  std::size_t kapazitaet = kBlock;
  Block block = neuerBlock(kapazitaet, last);
  std::size_t ende = 0;
  LineCutter cutter;
  std::vector<LineCutter::Zeile> zeilen;
  for (;;) {
    if (!warteAufPlatz(kapazitaet)) return;
    if (kapazitaet - ende < kMindestLesen) {
      // The incomplete line moves to a fresh block; blocks already handed on stay untouched
      // until the main thread has delivered their lines. A line that outgrows its block doubles
      // the next one, so a very long line is copied only a few times.
      const std::size_t laenge = ende - cutter.rest();
      const std::size_t neu = std::max(kBlock, 2 * laenge + kMindestLesen);
      Block naechster = neuerBlock(neu, last);
      std::memcpy(naechster.get(), block.get() + cutter.rest(), laenge);
      block = std::move(naechster);
      kapazitaet = neu;
      ende = laenge;
      cutter.verschoben();
    }
    const ssize_t n = ::read(aus.get(), block.get() + ende, kapazitaet - ende);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && warteAufDaten()) continue;
      return;
    }
    // End of output: an incomplete last line is dropped.
    if (n == 0) return;
    ende += static_cast<std::size_t>(n);
    // The room behind every line handed on: what follows the bytes read is set, not left as it
    // came from the allocator.
    std::memset(block.get() + ende, 0, kZeilenPolster);
    cutter.schneiden(block.get(), ende, zeilen);
    if (!zeilen.empty()) {
      const std::size_t anzahl = zeilen.size();
      liefern(block, std::move(zeilen));
      zeilen = {};
      zeilen.reserve(anzahl);
    }
  }
}

void Kern::Zustand::liefern(Block block, std::vector<LineCutter::Zeile> zeilen) {
  bool posten;
  {
    std::lock_guard lock(zustellMutex);
    zustellung.push_back({std::move(block), std::move(zeilen)});
    posten = !std::exchange(zustellungGeplant, true);
  }
  if (posten) {
    queue.post([weak = selbst] {
      if (const auto z = weak.lock()) z->zustellen();
    });
  }
}

// On the main thread: hands every waiting line to the owner, in the order they were read, until
// the owner holds the channel. A line's block is held while its callback runs, because a nested
// main loop in the callback may deliver and release the lines after it.
void Kern::Zustand::zustellen() {
  {
    std::lock_guard lock(zustellMutex);
    for (auto& stapel : zustellung) wartend.push_back(std::move(stapel));
    zustellung.clear();
    zustellungGeplant = false;
  }
  if (kern == nullptr || !kern->zeileEmpfangen) {
    wartend.clear();
    naechsteZeile = 0;
    return;
  }
  // The callback is read once per task; a copy, because the owner may replace it while it runs.
  const auto empfangen = kern->zeileEmpfangen;
  while (!wartend.empty()) {
    if (kern == nullptr || angehalten) return;
    Stapel& stapel = wartend.front();
    if (naechsteZeile == stapel.zeilen.size()) {
      wartend.pop_front();
      naechsteZeile = 0;
      continue;
    }
    const LineCutter::Zeile zeile = stapel.zeilen[naechsteZeile++];
    const Block block = stapel.block;
    empfangen(std::string_view(block.get() + zeile.anfang, zeile.laenge));
  }
}

void Kern::Zustand::schreiben() {
  // A write to a core that has ended raises SIGPIPE. The host ignores it, but the channel does
  // not rely on that: blocked in this thread, the signal stays pending here and harms nobody.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  std::unique_lock lock(schreibMutex);
  for (;;) {
    schreibArbeit.wait(lock, [&] { return schreibHalt || !schlange.empty(); });
    if (schreibHalt) return;
    // The lines that have piled up go out together. One write for every short line cannot keep
    // up with a main thread that answers a flood of questions: the answers then pile up here,
    // and the host's memory grows with the flood.
    std::string zeile = std::move(schlange.front());
    schlange.pop_front();
    schreibtGerade = true;
    std::uint64_t anzahl = 1;
    while (!schlange.empty() && zeile.size() + schlange.front().size() <= kSchreibSammlung) {
      zeile += schlange.front();
      schlange.pop_front();
      ++anzahl;
    }
    lock.unlock();
    const bool weiter = allesSchreiben(zeile);
    lock.lock();
    schreibtGerade = false;
    erledigt += anzahl;
    schreibFertig.notify_all();
    if (!weiter) return;
  }
}

// Writes one line whole. False when the Kern is being destroyed; a failed write is dropped.
bool Kern::Zustand::allesSchreiben(const std::string& bytes) {
  std::size_t geschrieben = 0;
  while (geschrieben < bytes.size()) {
    const ssize_t n = ::write(ein.get(), bytes.data() + geschrieben, bytes.size() - geschrieben);
    if (n >= 0) {
      geschrieben += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return true;
    // The pipe is full. Waiting in poll rather than in a blocking write lets the destructor
    // interrupt a core that never reads again.
    pollfd fds[2] = {{ein.get(), POLLOUT, 0}, {wecker.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return true;
    if (fds[1].revents & POLLIN) return false;
  }
  return true;
}

Kern::Kern(MainQueue& queue, std::string programmOrdner, std::string programm)
    : zustand_(
          std::make_shared<Zustand>(this, queue, std::move(programmOrdner), std::move(programm))) {
  zustand_->selbst = zustand_;
}

Kern::~Kern() {
  Zustand& z = *zustand_;
  z.kern = nullptr;
  {
    std::lock_guard lock(z.tor->mutex);
    z.tor->queue = nullptr;
  }
  if (z.gestartet) {
    {
      std::lock_guard lock(z.schreibMutex);
      z.schreibHalt = true;
    }
    z.schreibArbeit.notify_all();
    {
      std::lock_guard lock(z.last->mutex);
      z.last->halt = true;
    }
    z.last->frei.notify_all();
    const std::uint64_t eins = 1;
    [[maybe_unused]] const auto n = ::write(z.wecker.get(), &eins, sizeof eins);
    z.schreiber.join();
    z.leser.join();
    // A core that was never asked to quit must not outlive its Kern unnoticed. One that was asked
    // keeps its time to finish; its forced stop is already scheduled.
    if (!z.quitGesendet) z.prozess->terminieren();
  }
}

std::optional<Fehler> Kern::starten() {
  Zustand& z = *zustand_;
  if (z.gestartet) return std::nullopt;
  const std::string pfad = z.programm.empty() ? z.programmOrdner + "/" + kKernName : z.programm;
  struct stat info {};
  if (::stat(pfad.c_str(), &info) != 0) {
    if (!z.programm.empty()) return Fehler{"WIVO Note", 1, z.programm + " fehlt."};
    return Fehler{"WIVO Note", 1, std::string(kKernName) + " fehlt im Programmpaket."};
  }

  int ein[2];
  int aus[2];
  if (::pipe2(ein, O_CLOEXEC) != 0) return posixFehler(errno);
  Fd einLesen(ein[0]), einSchreiben(ein[1]);
  if (::pipe2(aus, O_CLOEXEC) != 0) return posixFehler(errno);
  Fd ausLesen(aus[0]), ausSchreiben(aus[1]);
  Fd wecker(::eventfd(0, EFD_CLOEXEC));
  if (!wecker) return posixFehler(errno);

  std::vector<std::string> umgebung;
  const std::string telemetrie = std::string(kTelemetrie) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, telemetrie.c_str(), telemetrie.size()) != 0) umgebung.emplace_back(*e);
  }
  umgebung.push_back(telemetrie + "1");
  std::vector<char*> envp;
  envp.reserve(umgebung.size() + 1);
  for (auto& eintrag : umgebung) envp.push_back(eintrag.data());
  envp.push_back(nullptr);
  std::string argv0 = pfad;
  char* argv[] = {argv0.data(), nullptr};

  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, einLesen.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&aktionen, ausSchreiben.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&aktionen, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The host ignores SIGPIPE, and ignored signals survive exec; the core starts with every signal
  // at its default and none blocked, as a program started from a shell would.
  posix_spawnattr_t attribute;
  posix_spawnattr_init(&attribute);
  sigset_t alle;
  sigset_t keine;
  sigfillset(&alle);
  sigemptyset(&keine);
  posix_spawnattr_setsigdefault(&attribute, &alle);
  posix_spawnattr_setsigmask(&attribute, &keine);
  // A process group of its own: Ctrl+C or a hang-up in the terminal that started the host goes to
  // the terminal's foreground group, and a core there would die of it before the host could send
  // its quit line. The host ends the core in order instead.
  posix_spawnattr_setpgroup(&attribute, 0);
  posix_spawnattr_setflags(&attribute,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  const int fehler = ::posix_spawn(&pid, pfad.c_str(), &aktionen, &attribute, argv, envp.data());
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attribute);
  if (fehler != 0) return posixFehler(fehler);

  // Only the host's own ends stay open here, so the core sees end of input once the writer's end
  // closes, and the reader sees end of output once the core and its children are gone.
  einLesen.schliessen();
  ausSchreiben.schliessen();
  ::fcntl(einSchreiben.get(), F_SETFL, ::fcntl(einSchreiben.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(ausLesen.get(), F_SETFL, ::fcntl(ausLesen.get(), F_GETFL) | O_NONBLOCK);
  // A larger pipe lets a core write a big message in a few large pieces instead of waking the
  // reader for every 64 KiB. Where the system refuses, the default serves as well.
  ::fcntl(ausLesen.get(), F_SETPIPE_SZ, kPipeGroesse);
  ::fcntl(einSchreiben.get(), F_SETPIPE_SZ, kPipeGroesse);
  z.ein = std::move(einSchreiben);
  z.aus = std::move(ausLesen);
  z.wecker = std::move(wecker);
  z.prozess = std::make_shared<Prozess>(pid);
  z.gestartet = true;

  std::thread([prozess = z.prozess, tor = z.tor, weak = z.selbst] {
    prozess->abwarten();
    std::lock_guard lock(tor->mutex);
    if (tor->queue == nullptr) return;
    tor->queue->post([weak] {
      const auto z = weak.lock();
      if (!z || z->kern == nullptr || !z->kern->beendet) return;
      const auto beendet = z->kern->beendet;
      beendet();
    });
  }).detach();
  z.leser = std::thread([&z] { z.lesen(); });
  z.schreiber = std::thread([&z] { z.schreiben(); });
  // Writing from the caller's thread is only safe where a write to an ended core cannot raise
  // SIGPIPE; the host ignores it, a program that does not gets every line from the writer.
  struct sigaction pipeAktion {};
  if (::sigaction(SIGPIPE, nullptr, &pipeAktion) == 0 && pipeAktion.sa_handler == SIG_IGN) {
    std::lock_guard lock(z.schreibMutex);
    z.direkt = true;
  }
  return std::nullopt;
}

void Kern::senden(std::string zeile) { zustand_->einreihen(std::move(zeile), false); }

void Kern::Zustand::einreihen(std::string zeile, bool quit) {
  Zustand& z = *this;
  zeile.push_back('\n');
  {
    std::lock_guard lock(z.schreibMutex);
    // The quit line is the last one the core gets.
    if (z.quitEingereiht) return;
    z.quitEingereiht = quit;
    ++z.eingereiht;
    // With nothing before it, a short line is written here at once: handing it to the writer
    // thread costs a thread wake-up on every round trip. What the pipe does not take at once
    // goes to the writer, which keeps the order.
    if (z.direkt && !z.schreibHalt && !z.schreibtGerade && z.schlange.empty() &&
        zeile.size() <= kDirektGrenze) {
      const ssize_t n = ::write(z.ein.get(), zeile.data(), zeile.size());
      if (n == static_cast<ssize_t>(zeile.size()) || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ++z.erledigt;
        z.schreibFertig.notify_all();
        return;
      }
      if (n > 0) zeile.erase(0, static_cast<std::size_t>(n));
    }
    z.schlange.push_back(std::move(zeile));
  }
  z.schreibArbeit.notify_one();
}

void Kern::beenden() {
  Zustand& z = *zustand_;
  if (z.quitGesendet) return;
  z.quitGesendet = true;
  z.einreihen("Q", true);
  if (!z.gestartet) return;
  {
    std::unique_lock lock(z.schreibMutex);
    const std::uint64_t ziel = z.eingereiht;
    z.schreibFertig.wait_for(lock, kSchreibGrenze, [&] { return z.erledigt >= ziel; });
  }
  // The timer holds the process, not the Kern: the core gets its stop even if the Kern is gone.
  std::thread([prozess = z.prozess] {
    std::this_thread::sleep_for(kStoppNach);
    prozess->terminieren();
  }).detach();
}

void Kern::anhalten() { zustand_->angehalten = true; }

void Kern::fortsetzen() {
  Zustand& z = *zustand_;
  if (!z.angehalten) return;
  z.angehalten = false;
  // From the queue, not from here: the owner may be in the middle of handling a line.
  z.queue.post([weak = z.selbst] {
    if (const auto zustand = weak.lock()) zustand->zustellen();
  });
}

bool Kern::laeuft() const { return zustand_->prozess && zustand_->prozess->laeuft; }

}  // namespace wivo
