// The demo core: keeps notes as files and talks to the host over standard input and output, one
// line per message. It ends on "Q", at the end of its input and on a termination signal, and in
// each case first saves whatever the page left unsaved. What goes wrong, down to the reason it
// ends abnormally, is appended to fehler.log in the data folder.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "demo_kern.h"

namespace {

volatile std::sig_atomic_t gSignal = 0;

void signalMerken(int nummer) { gSignal = nummer; }

bool gAusgabeOffen = true;

// One whole line per write call sequence, straight to the pipe: nothing waits in a buffer while
// the host waits for an answer.
void zeileSchreiben(std::string_view zeile) {
  if (!gAusgabeOffen) return;
  std::string text;
  text.reserve(zeile.size() + 1);
  text.append(zeile);
  text += '\n';
  const char* daten = text.data();
  std::size_t rest = text.size();
  while (rest > 0) {
    ssize_t n = ::write(STDOUT_FILENO, daten, rest);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The host has gone; its end of our input follows, and with it the final save.
      gAusgabeOffen = false;
      return;
    }
    daten += n;
    rest -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);

  // The termination signals are blocked except while waiting for input, so one that comes while a
  // line is being handled is taken at the next wait and never lost between a test and the wait.
  struct sigaction aktion {};
  aktion.sa_handler = signalMerken;
  sigemptyset(&aktion.sa_mask);
  sigset_t beendend;
  sigemptyset(&beendend);
  for (int nummer : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(nummer, &aktion, nullptr);
    sigaddset(&beendend, nummer);
  }
  sigset_t before;
  sigprocmask(SIG_BLOCK, &beendend, &before);
  sigset_t beimWarten = before;
  for (int nummer : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&beimWarten, nummer);

  wivo::demo::DemoKern kern(
      [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      },
      zeileSchreiben);
  kern.fehlerLog().absturzMelden();

  std::string puffer;
  std::size_t gesucht = 0;  // where the search for the next line feed goes on
  char stueck[65536];
  for (;;) {
    pollfd eingabe{STDIN_FILENO, POLLIN, 0};
    int bereit = ::ppoll(&eingabe, 1, nullptr, &beimWarten);
    if (gSignal != 0) break;
    if (bereit < 0) {
      if (errno == EINTR) continue;
      break;
    }
    ssize_t n = ::read(STDIN_FILENO, stueck, sizeof stueck);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    puffer.append(stueck, static_cast<std::size_t>(n));

    std::size_t anfang = 0;
    bool weiter = true;
    while (weiter) {
      const void* fund = std::memchr(puffer.data() + gesucht, '\n', puffer.size() - gesucht);
      if (!fund) break;
      std::size_t endAt = static_cast<const char*>(fund) - puffer.data();
      weiter = kern.zeile(std::string_view(puffer).substr(anfang, endAt - anfang));
      anfang = endAt + 1;
      gesucht = anfang;
    }
    if (!weiter) break;
    puffer.erase(0, anfang);
    gesucht = puffer.size();
  }

  return kern.sichern() ? EXIT_SUCCESS : EXIT_FAILURE;
}
