#!/usr/bin/env python3
"""Checks the naming rule of docs/architecture.md: identifiers are English, apart from the words
of the protocol and the page interface that the rule lists (the German words, between the markers
"german-words:begin" and "german-words:end" in docs/architecture.md).

It reads the identifiers of the C++ sources under the folders it is given (comments and string
literals left out, since the protocol's texts and the tests' data are what they are), splits each
into its words (camelCase, snake_case, digits apart), and fails on a word that is neither English
(the en_US dictionary of hunspell-en-us, with its affixes, and the few words of the trade listed
below) nor in the list. Usage: scripts/naming.py [folders...] (default: the folders the rule
names).
"""
import functools
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
DICT = "/usr/share/hunspell/en_US"
# The folders whose identifiers must follow the rule: the platform line and its backend, the
# utilities, the core channel's plumbing, and the test, benchmark and fuzz code.
DEFAULT = ["src/platform", "src/util", "src/corelink", "tests", "bench", "fuzz"]
# The demo core's tests speak the demo core's language, as the example it is.
OWN = ("tests/demo/",)

# Words of the trade the dictionary does not hold: abbreviations, library and protocol names.
TRADE = set("""
a api app argc argv ascii asan async atk atom atspi avx b bg bool buf bytes c cb cfg cgroup char
chrome cli cmd cpp cpu cpus css csp ctx cv d dbus dev devtools dir dirs dlopen dom dpi e egl el
enum env eof epoll errno eventfd f fd fds ffi fifo fn fs g gdk gettext gio gl glib gobject gpu
gsource gtk gtest h hex hmr html http https i id ids idx impl init int io ipc iter js json k kib
len lf libc linux lsan mb mib min ms msg mutex n noexcept nul num ok os p pid pids pos posix ppid
proc ptr px q r rapidjson rect rgb rgba rss rtt s sa sec sigpipe sigterm simd simdjson sizeof
spawn src ssize std stderr stdin stdout str struct sv sway sys t tid tmp tsan tty u uid ui uint
ulimit uri uris url urls usec utf v val valgrind vec vite vm vmsplice w wayland webdriver webkit
webview wl wlr wm x xdg xdotool xid xlib xtest xvfb xwayland y yaml z zu
utf8 utf16 uint8 uint16 uint32 uint64 int8 int16 int32 int64 size_t ssize_t nullptr
readable writable unminimize minimise minimised maximise maximised maximising minimising resize
resized resizes resizing unref ref refs sink signalled signalling ungrab renderer subprocess
teardown timestamp timeout timeouts toplevel workarea keyval keysym modifiers middleware
prefetch rtt fsync mmap munmap madvise splice memchr memcpy strlen errno eintr eagain ewouldblock
epipe sigkill sigint sighup waitpid setenv getenv unsetenv unlink mkdir rmdir realpath

loopback xkb zwlr jsc zwp reads spawnattr restored pss param colour refused keymap ctrl cancelled
cancellable hwm restores requests reloads inotify symlink refuses pidfd menubar func epi accels wav
submenu strtod strdup strcmp sockaddr sandboxed restoring replaces printf prgname prefs maxrss
iconify guint gint funcs discarded deleter const colours chrono centred bwrap backend alloc addr zy
zx zo xutil xkbcommon xdo xauth xatom xalign webgl waker waitid utsname usleep unmaximize unistd
unhex uname uintptr typename trunc timeval timespec tellg sysname sysconf syscall substr strv
strtoull strtoul strtoll strtol strsignal strncmp stringstream stringbuffer strfreev strerror
streamsize strcasecmp stoull stoul stoll stoi stdlib stdexcept sstream sscanf spawnp socklen
socketpair snprintf slist sigset sigmask siginfo sigfillset sigemptyset sigaddset sigaction
setsockopt setsigmask setsigdefault setpgroup setflags seekp rusage rollup rfind revents reports
replies remembers reloaded recv recurse recognises quantile qs pwrite pwd pthread printerr preload
pre pragma popen pollfd pixmap pclose passwd ostringstream ostream ofstream nullopt ntohs nsec npos
noreturn newlocale netinet neighbour namespace mx multimap msb mremap movemask monostate mman mkfifo
mkdtemp misspelt minmax memset memorystream memmove memfd maximises malloc lround loadu llvm klass
keycode joinable istringstream istreambuf isnan isfinite isalnum iostream inputs inode initializer
inet incoming ifstream ifdef iconified hx hw htons htonl href hids hh gulong gssize gsize grp
gpointer goffset gettime getsockname getrusage getpwuid getpwnam getpid getline geteuid geolocation
gdkx gdkwayland gchar gboolean fuzzer ftruncate fstream fprintf filesystem fgets fgetc fflush fdopen
fcntl fallthrough exe errc epu envp endif endian emmintrin eglext eb dpr dlsym dlfcn dlerror
discards dirname dialogs dgettext detailed deque deiconify defer defaults decoding decoded ctzll ctz
cstring cstdlib cstdio cstdint cstddef csignal cout countr cors constexpr config cmpeq cmdline cmath
clocale cin chown chmod charconv cerrno cerr centres canonicalize bytewise bw bubblewrap bom backends
atol atoi atof artefacts arpa args alnum alignas addopen adddup addclosefrom addchdir kh wivo wakeups
""".split())


def dictionary():
    words = set()
    rules = {}
    with open(DICT + ".aff", encoding="latin-1") as aff:
        for line in aff:
            parts = line.split()
            if len(parts) >= 4 and parts[0] in ("SFX", "PFX") and len(parts[1]) == 1 and parts[2] not in "YN":
                kind, flag, strip, add = parts[0], parts[1], parts[2], parts[3]
                cond = parts[4] if len(parts) > 4 else "."
                strip = "" if strip == "0" else strip
                add = "" if add == "0" else add.split("/")[0]
                rx = re.compile((cond + "$") if kind == "SFX" else ("^" + cond))
                rules.setdefault(flag, []).append((kind, strip, add, rx))
    with open(DICT + ".dic", encoding="latin-1") as dic:
        next(dic)
        for line in dic:
            stem, _, flags = line.strip().partition("/")
            stem = stem.lower()
            words.add(stem)
            for flag in flags:
                for kind, strip, add, rx in rules.get(flag, ()):
                    if not rx.search(stem):
                        continue
                    if kind == "SFX":
                        if strip and not stem.endswith(strip):
                            continue
                        words.add(stem[: len(stem) - len(strip)] + add)
                    else:
                        if strip and not stem.startswith(strip):
                            continue
                        words.add(add + stem[len(strip):])
    return words


def german_terms():
    text = open(os.path.join(ROOT, "docs/architecture.md"), encoding="utf-8").read()
    m = re.search(r"german-words:begin -->(.*?)<!-- german-words:end", text, re.S)
    if not m:
        sys.exit("docs/architecture.md holds no German word list (german-words:begin ... end)")
    terms = [list(words(t)) for t in re.findall(r"`([^`]+)`", m.group(1))]
    return sorted(terms, key=len, reverse=True)


def outside_terms(ws, terms):
    """The words of `ws` that no term of the list covers."""
    left = []
    k = 0
    while k < len(ws):
        for t in terms:
            if ws[k:k + len(t)] == t:
                k += len(t)
                break
        else:
            left.append(ws[k])
            k += 1
    return left


TOKEN = re.compile(
    r"""//[^\n]*|/\*.*?\*/|(?:u8|u|U|L)?R"([^(\s]*)\(.*?\)\1"|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|[A-Za-z_][A-Za-z0-9_]*""",
    re.S,
)


IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def identifiers(text):
    for m in TOKEN.finditer(text):
        t = m.group(0)
        if IDENT.fullmatch(t):
            if m.start() > 0 and text[m.start() - 1].isdigit():
                continue  # a literal's suffix (10ms, 0x1f)
            yield t, text.count("\n", 0, m.start()) + 1


def words(identifier):
    for part in re.split(r"[_0-9]+", identifier):
        for w in re.findall(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+", part):
            yield w.lower()


def sources(folders):
    files = subprocess.run(["git", "ls-files", "--", *folders], cwd=ROOT, capture_output=True,
                           text=True, check=True).stdout.split()
    return [f for f in files if re.search(r"\.(h|hpp|c|cc|cpp|mm)$", f)
            and not f.endswith("-protocol.h")]


def main(argv):
    folders = argv or DEFAULT
    english = dictionary() | TRADE
    terms = german_terms()
    found = {}
    for f in sources(folders):
        if f.startswith(OWN):
            continue
        text = open(os.path.join(ROOT, f), encoding="utf-8", errors="replace").read()
        for ident, line in identifiers(text):
            if ident.isupper():
                continue  # macros and the environment's names, which are the build's and the user's
            bad = [w for w in outside_terms(list(words(ident)), terms)
                   if len(w) > 1 and w not in english]
            if bad:
                found.setdefault(ident, (f, line, bad))
    if found:
        for ident, (f, line, bad) in sorted(found.items(), key=lambda kv: kv[1][:2]):
            print(f"{f}:{line}: {ident} ({', '.join(bad)})", file=sys.stderr)
        print(f"{len(found)} identifiers in {', '.join(folders)} are neither English nor of the "
              "German word list in docs/architecture.md.", file=sys.stderr)
        return 1
    print(f"naming: every identifier in {', '.join(folders)} is English or of the word list.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
