// The temporary package and the environment host and floor both run in.

#include "bench/host/driver.h"

extern char** environ;

namespace wivo::bench {

// Writes exactly `bytes` bytes, one block at a time, so a file of 1 GiB needs no more than one
// block in memory. The last write takes what is left over, and 0 gives an empty file.
void writeFile(const fs::path& path, std::size_t bytes) {
  std::ofstream f(path, std::ios::binary);
  std::string block(kMiB, '\0');
  // 7 and 26 share no factor, so the letters go through the whole alphabet before they repeat: a,
  // h, o, v, c for i = 0 to 4.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char('a' + (i * 7) % 26);
  for (std::size_t rest = bytes; rest > 0;) {
    const std::size_t n = std::min(rest, block.size());
    f.write(block.data(), std::streamsize(n));
    rest -= n;
  }
}

// The page of 200 small files: 100 style sheets and 100 scripts of about 1.5 KiB each.
void writeSmallSeite(const fs::path& ui) {
  // An output stream does not create folders, so this one has to exist before the loop opens files
  // in it.
  fs::create_directories(ui / "klein");
  std::ofstream html(ui / "klein.html");
  html << "<!doctype html><html><head><meta charset=\"utf-8\">\n";
  const std::string fill(1400, '.');
  for (int i = 0; i < 100; ++i) {
    char n[8];
    // Three digits with leading zeros make both the file name and a valid short CSS colour: 7
    // gives k007.css and #007.
    std::snprintf(n, sizeof n, "%03d", i);
    std::ofstream(ui / "klein" / (std::string("k") + n + ".css"))
        << ".k" << n << " { color: #" << n << "; } /* " << fill << " */\n";
    std::ofstream(ui / "klein" / (std::string("k") + n + ".js"))
        << "window.kleinGeladen = (window.kleinGeladen || 0) + 1; // " << fill << "\n";
    html << "<link rel=\"stylesheet\" href=\"klein/k" << n << ".css\">\n";
    html << "<script src=\"klein/k" << n << ".js\"></script>\n";
  }
  html << "</head><body>small files</body></html>\n";
}

// Stages everything under one new folder, `base`, which is left for the caller to remove.
Environment build(const fs::path& packageSource, const fs::path& kern, const fs::path& floor,
                  const fs::path& seite, const fs::path& editor) {
  Environment u;
  std::string pattern = (fs::temp_directory_path() / "wivo-bench-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so `pattern` holds the real path afterwards.
  if (!::mkdtemp(pattern.data())) cancel("cannot make a temporary folder");
  u.base = pattern;
  u.package = u.base / "paket";
  u.floor = fs::absolute(floor);
  fs::create_directories(u.package);
  // A copy, not a link: the host finds its package by the real place of its executable.
  fs::copy_file(packageSource / "wivonote", u.package / "wivonote");
  fs::copy_file(kern, u.package / "wivonote-kern-x64");
  // This creates the package's ui folder, so it comes before the generated files that are written
  // into it.
  fs::copy(seite, u.package / "ui", fs::copy_options::recursive);
  writeFile(u.package / "ui" / "gross1.bin", kMiB);
  writeFile(u.package / "ui" / "gross64.bin", 64 * kMiB);
  writeFile(u.package / "ui" / "gross1024.bin", 1024 * kMiB);
  writeSmallSeite(u.package / "ui");
  if (!editor.empty()) fs::copy_file(editor, u.package / "ui" / "editor.js");
  for (const char* d : {"daten", "xdg/cache", "xdg/data", "xdg/config", "xdg/runtime"}) {
    fs::create_directories(u.base / d);
  }
  // The XDG convention wants the runtime folder open to its owner alone; replace drops the group
  // and other bits that creation left.
  fs::permissions(u.base / "xdg/runtime", fs::perms::owner_all, fs::perm_options::replace);

  // Both programs see the same environment: the same empty caches and settings.
  static const std::set<std::string> kOwn = {
      "WIVONOTE_DATEN",  "WIVONOTE_ENTWICKLER", "XDG_CACHE_HOME",     "XDG_DATA_HOME",
      "XDG_CONFIG_HOME", "WIVO_BENCH_STEUER",   "WIVO_BENCH_ERGEBNIS"};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Compares the name before the equals sign, so XDG_CACHE_HOME=/x is left out. The four names
    // appended below then occur once each, with no inherited value beside them.
    if (!kOwn.contains(entry.substr(0, entry.find('=')))) u.env.push_back(entry);
  }
  u.env.push_back("WIVONOTE_DATEN=" + (u.base / "daten").string());
  u.env.push_back("XDG_CACHE_HOME=" + (u.base / "xdg/cache").string());
  u.env.push_back("XDG_DATA_HOME=" + (u.base / "xdg/data").string());
  u.env.push_back("XDG_CONFIG_HOME=" + (u.base / "xdg/config").string());
  return u;
}

}  // namespace wivo::bench
