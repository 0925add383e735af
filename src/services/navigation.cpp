#include "services/navigation.h"

#include <cctype>

#include "shell/app.h"

namespace wivo {
namespace {

bool istHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool istUrlZeichen(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':  // gen-delims
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':  // sub-delims
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string_view> schemaVon(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url.front()))) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return url.substr(0, i);
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') break;
  }
  return std::nullopt;
}

Navigation navigationEntscheiden(const std::optional<std::string>& url) {
  if (!url) return {true, false};
  const auto schema = schemaVon(*url);
  if (schema == "wivo") return {true, false};
  if (schema == "https" || schema == "http" || schema == "mailto") return {false, true};
  return {false, false};
}

bool neuesFensterAnSystem(const std::optional<std::string>& url) {
  if (!url) return false;
  const auto schema = schemaVon(*url);
  return schema == "https" || schema == "http";
}

bool gueltigeUrl(std::string_view text) {
  if (!schemaVon(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !istHex(text[i + 1]) || !istHex(text[i + 2])) return false;
      i += 2;
    } else if (!istUrlZeichen(c)) {
      return false;
    }
  }
  return true;
}

std::string dateiUrl(std::string_view pfad) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + pfad.size() * 3);
  for (const char c : pfad) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url.push_back(c);
    } else {
      url.push_back('%');
      url.push_back(kHex[b >> 4]);
      url.push_back(kHex[b & 15]);
    }
  }
  return url;
}

bool App::decidePolicyForNavigation(const std::optional<std::string>& url) {
  const Navigation n = navigationEntscheiden(url);
  if (n.anSystem) desktop().openURL(*url);
  return n.erlauben;
}

bool erlaubnisEntscheiden(PermissionKind art, const std::optional<std::string>& seitenUrl) {
  switch (art) {
    case PermissionKind::ClipboardRead:
    case PermissionKind::ClipboardWrite:
      return seitenUrl && schemaVon(*seitenUrl) == "wivo";
    case PermissionKind::Geolocation:
    case PermissionKind::Camera:
    case PermissionKind::Microphone:
    case PermissionKind::DisplayCapture:
    case PermissionKind::Notifications:
    case PermissionKind::DeviceInfo:
    case PermissionKind::PointerLock:
    case PermissionKind::MediaKeySystem:
    case PermissionKind::WebsiteDataAccess:
    case PermissionKind::Other:
      return false;
  }
  return false;
}

PermissionKind erlaubnisArtVonName(std::string_view name) {
  static constexpr std::pair<std::string_view, PermissionKind> kNamen[] = {
      {"clipboard-read", PermissionKind::ClipboardRead},
      {"clipboard-write", PermissionKind::ClipboardWrite},
      {"geolocation", PermissionKind::Geolocation},
      {"camera", PermissionKind::Camera},
      {"microphone", PermissionKind::Microphone},
      {"display-capture", PermissionKind::DisplayCapture},
      {"notifications", PermissionKind::Notifications},
      {"push", PermissionKind::Notifications},
      {"pointer-lock", PermissionKind::PointerLock},
      {"storage-access", PermissionKind::WebsiteDataAccess},
  };
  for (const auto& [n, art] : kNamen) {
    if (n == name) return art;
  }
  return PermissionKind::Other;
}

bool App::decidePermission(PermissionKind kind, const std::optional<std::string>& pageUrl) {
  return erlaubnisEntscheiden(kind, pageUrl);
}

void App::createWebView(const std::optional<std::string>& url) {
  if (neuesFensterAnSystem(url)) desktop().openURL(*url);
}

void App::webContentProcessDidTerminate() {
  seiteVerloren();
  if (web) web->reload();
}

}  // namespace wivo
