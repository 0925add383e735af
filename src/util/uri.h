#pragma once

// URLs as the host reads and writes them: the scheme, percent escapes and local file URLs. One
// rule for each, so that drops, opened files, navigation and the resource server agree.

#include <optional>
#include <string>
#include <string_view>

namespace wivo::uri {

// The scheme of a URL text as written (an ASCII letter, then letters, digits, "+", "-" or ".", up
// to the first ":"); nothing when the text has none.
std::optional<std::string_view> scheme(std::string_view url);

// A URL written as scheme ":" ["//" authority] path ["?" query] ["#" fragment], cut into the parts
// the host looks at. The path is still percent-encoded; with an authority but no "/" after it, the
// path is empty.
struct Parts {
  std::string_view scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
};
std::optional<Parts> split(std::string_view url);

// Percent escapes resolved once ("+" stays "+": in a path it is no space). Nothing when an escape
// is malformed or the result would hold a NUL byte, written or escaped, which no path or name can
// hold. The bytes that come out need not be UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// True when `text` is a URL whose characters a strict URL parser accepts (RFC 3986 characters,
// well-formed percent escapes).
bool isWellFormed(std::string_view text);

// The file:// URL of an absolute path: every byte but unreserved characters and "/" escaped.
std::string fileUrl(std::string_view absolutePath);

// The absolute, percent-decoded path of a local file URL ("file:///tmp/a%20b.txt" gives
// "/tmp/a b.txt"; "file://localhost/...", "file:/..." and a host part naming `hostName`, this
// machine, count too; scheme and host names in any case). A trailing "/" is dropped, so a folder
// has one path however it was written. Nothing for any other URL, for a file URL on another host,
// and for one whose path does not decode by `percentDecode`. The path is bytes as the file system
// has them: it need not be UTF-8.
std::optional<std::string> filePath(std::string_view url, std::string_view hostName = {});

}  // namespace wivo::uri
