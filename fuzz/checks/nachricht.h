#pragma once

// The page's messages: classification into window calls and requests for the core, and the "R"
// lines built for the latter, on an App on the fake desktop.
//
// Input: segments separated by the byte FF (which no UTF-8 text holds). A segment that begins with
// the byte FE (nor does this) is a control:
//   FE "d" paths     files dropped on the web view, the paths separated by tabs (each handed over
//                    as a file URL with every other byte escaped; one not beginning with "/" as a
//                    web link);
//   FE "t" n         the clock moves on by n/4 seconds (n one byte);
//   FE "n"           a message whose body is no text.
// Every other segment is the text of one message.
//
// Checked against a model of the rules: a message is a window call exactly when it is a JSON object
// whose last member "m" is a text beginning with "fenster."; a window call sends nothing to the
// core and is answered with its id, the print call once printing is over; every other message
// sends exactly one line "R" + {"r":<the text without "#drop">,"z":null or {"pfade":[...]}}, the
// paths being those of a drop younger than 10 seconds that no earlier marked message took, unless
// the text is no UTF-8, when nothing is sent. A dropped path is the absolute path without trailing
// slashes; one that is no UTF-8 is left out; a drop without any file records nothing.

#include "bridge/message.h"
#include "fuzz/checks/gemeinsam.h"
#include "tests/support/app_harness.h"
#include "util/json_backend.h"
#include "window/rahmen.h"

namespace wivo::fuzz {

struct ModelCall {
  std::string method;
  std::optional<std::string> id;  // nothing: beyond 64 bits, where only the value is fixed
};

// How the rules classify a message: a window call, or nothing for a message for the core.
inline std::optional<ModelCall> referencePlacement(std::string_view text) {
  RefDocument doc;
  if (readReference(text, doc) != Verdict::json || !doc.IsObject()) return std::nullopt;
  const RefValue* m = lastMember(doc, "m");
  if (m == nullptr || !m->IsString() || !asText(*m).starts_with("fenster.")) return std::nullopt;
  std::optional<std::string> id = referenceInteger(lastMember(doc, "id"));
  if (id->find_first_not_of("-0123456789") != std::string::npos) id.reset();
  return ModelCall{std::string(asText(*m)), std::move(id)};
}

// Checks that `zeile` is the request line for `text` with the drop's `pfade`.
inline void checkRequest(const std::string& zeile, std::string_view text,
                         const std::optional<std::vector<std::string>>& pfade) {
  if (zeile.find('\n') != std::string::npos) violated("request line holds a raw line feed");
  simdjson::dom::object o;
  if (!zeile.starts_with("R") ||
      jsonParser().parse(zeile.data() + 1, zeile.size() - 1).get(o) != kOk) {
    violated("request line is not R and a JSON object: " + show(zeile));
  }
  if (o.size() != 2) violated("request has other members than r and z: " + show(zeile));
  std::string_view r;
  if (o["r"].get(r) != kOk) violated("request r is no text: " + show(zeile));
  if (r != text) violated("request r is " + show(r) + ", the message was " + show(text));
  simdjson::dom::element z;
  if (o["z"].get(z) != kOk) violated("request has no z: " + show(zeile));
  if (!pfade) {
    if (!z.is_null()) violated("request z should be null: " + show(zeile));
    return;
  }
  simdjson::dom::object zo;
  simdjson::dom::array list;
  if (z.get(zo) != kOk || zo.size() != 1 || zo["pfade"].get(list) != kOk) {
    violated("request z is not {\"pfade\":[...]}: " + show(zeile));
  }
  std::vector<std::string> readBack;
  for (auto p : list) {
    std::string_view s;
    if (p.get(s) != kOk) violated("a dropped path is no text: " + show(zeile));
    readBack.emplace_back(s);
  }
  if (readBack != *pfade) violated("request carries other paths than the drop: " + show(zeile));
}

// Whether the window fills its screen's visible frame, as the desktop shows it.
inline bool windowMax(test::AppHarness& h) {
  const auto visible = h.window().screen ? h.window().screen : h.desktop.mainScreen;
  return visible && fillsVisible(*visible, h.window().frame());
}

inline void checkMessage(std::string_view input) {
  test::AppHarness h;
  h.launched();
  h.sent().clear();
  h.web().scripts.clear();
  // The page's scripts from `ab` on; a batch's calls of the page function read as plain calls.
  auto scriptsAb = [&](std::size_t ab) {
    static constexpr std::string_view kBatch = "window.__wivoAufruf(";
    std::string all;
    for (std::size_t i = ab; i < h.web().scripts.size(); ++i) {
      std::string_view script = h.web().scripts[i];
      if (script.starts_with("window.__wivoAufruf||")) continue;
      for (auto pos = script.find(kBatch); pos != script.npos; pos = script.find(kBatch)) {
        all.append(script.substr(0, pos)).append(kSeitenCall);
        script.remove_prefix(pos + kBatch.size());
      }
      all.append(script);
    }
    return all;
  };

  std::vector<std::string> modelDrop;
  double modelDropTime = -1e300;
  std::vector<std::string> printIds;

  for (auto segment : share(input, '\xFF')) {
    if (segment.starts_with('\xFE')) {
      const std::string_view value = segment.substr(std::min<std::size_t>(2, segment.size()));
      const char art = segment.size() > 1 ? segment[1] : 0;
      if (art == 'd') {
        std::vector<std::string> urls, pfade;
        bool files = false;
        if (!value.empty()) {
          for (auto p : share(value, '\t')) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string url = p.starts_with('/') ? "file://" : "https://example.org/";
            for (unsigned char c : p) {
              if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
                url.push_back(static_cast<char>(c));
              } else {
                url.append({'%', kHex[c >> 4], kHex[c & 15]});
              }
            }
            urls.push_back(std::move(url));
            if (!p.starts_with('/') || p.find('\0') != std::string_view::npos) continue;
            files = true;
            while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
            if (isUtf8(p)) pfade.emplace_back(p);
          }
        }
        if (files) {
          modelDrop = pfade;
          modelDropTime = h.queue.now();
        }
        h.web().dropped(std::move(urls));
      } else if (art == 't' && !value.empty()) {
        h.queue.advance(static_cast<unsigned char>(value[0]) / 4.0);
      } else if (art == 'n') {
        const std::size_t before = h.sent().size();
        h.app->didReceiveScriptMessage(std::nullopt);
        if (h.sent().size() != before) violated("a message without text reached the core");
      }
      continue;
    }

    if (h.app->endDecided()) {
      h.scripts();
      const std::size_t before = h.sent().size();
      const std::size_t scriptsBefore = h.web().scripts.size();
      h.app->didReceiveScriptMessage(segment);
      h.scripts();
      if (h.sent().size() != before || h.web().scripts.size() != scriptsBefore) {
        violated("a message was carried out after the quit: " + show(segment));
      }
      continue;
    }

    std::string_view text = segment;
    std::optional<std::vector<std::string>> pfade;
    if (text.starts_with("#drop")) {
      text.remove_prefix(5);
      if (h.queue.now() - modelDropTime < 10.0 && !modelDrop.empty()) pfade = modelDrop;
      modelDrop.clear();
    }
    const auto call = referencePlacement(text);

    const std::size_t before = h.sent().size();
    const std::size_t scriptsBefore = h.web().scripts.size();
    h.app->didReceiveScriptMessage(segment);
    h.scripts();
    std::vector<std::string> requests;
    for (std::size_t i = before; i < h.sent().size(); ++i) {
      if (h.sent()[i].starts_with("R")) requests.push_back(h.sent()[i]);
    }

    if (call) {
      if (!requests.empty()) violated("a window call went to the core: " + show(text));
      if (call->method == kPrintMethod) {
        if (call->id) printIds.push_back(*call->id);
      } else if (!h.app->endDecided() && call->id) {
        const std::string scripts = scriptsAb(scriptsBefore);
        const std::string antwort =
            std::string(kSeitenCall) + fensterAntwort(*call->id, windowMax(h)) + ")";
        if (scripts.find(antwort) == std::string::npos) {
          violated("no reply " + show(antwort) + " to the window call " + show(text));
        }
      }
      continue;
    }
    const bool utf8 = isUtf8(text);
    if (requests.size() != (utf8 ? 1u : 0u)) {
      violated(std::to_string(requests.size()) + " request lines for the message " + show(segment));
    }
    if (utf8) checkRequest(requests.front(), text, pfade);
  }

  // Printing ends once no dialog is attached; the fake desktop has none.
  h.queue.advance(5);
  h.scripts();
  const std::string scripts = scriptsAb(0);
  std::size_t place = 0;
  for (const auto& id : printIds) {
    const std::string antwort = std::string(kSeitenCall) + druckAntwort(id) + ")";
    place = scripts.find(antwort, place);
    if (place == std::string::npos) violated("no reply " + show(antwort) + " after printing");
    place += antwort.size();
  }
}

}  // namespace wivo::fuzz
