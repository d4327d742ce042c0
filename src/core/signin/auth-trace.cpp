/*
 * Builds the trace's JSON lines and keeps the newest of them in a file. line reduces its arguments
 * to short words, and append reads the old file, adds the line and rewrites the whole. append
 * writes the line it is given unchecked, so it must come from line.
 */
#include "core/signin/auth-trace.h"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "base/files.h"

namespace qvn::AuthTrace {
namespace {

constexpr std::size_t kMaxWord = 48;
constexpr std::size_t kMaxAt = 40;
// 200 lines of well under 300 bytes each; a larger file was not written by us.
constexpr std::size_t kMaxTraceBytes = 256 * 1024;

bool asciiWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

}  // namespace

std::string sanitize(std::string_view text) {
  // Given a length, g_utf8_validate also refuses NUL bytes, so such text is redacted as well.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "redacted";
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    // The range test must precede the cast: U+013A cut to one byte would be 0x3A, a colon.
    if ((c < 0x80 && std::string_view(":/?=&#@%+").find(static_cast<char>(c)) != std::string_view::npos) ||
        g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_CONTROL)
      return "redacted";
  }
  // The whole text has passed the scan before it is cut, so a forbidden character beyond the 48th
  // still redacts it. Other non-ASCII characters are dropped, and text made only of them gives
  // "none".
  std::string kept;
  for (unsigned char c : text) {
    if (kept.size() == kMaxWord) break;
    if (asciiWordChar(c)) kept += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return kept.empty() ? "none" : kept;
}

std::string line(std::string_view at, std::string_view stage, std::string_view via, std::string_view detail) {
  std::string when;
  for (char c : at) {
    if (when.size() == kMaxAt) break;
    if ((c >= '0' && c <= '9') || std::string_view("-:T+.Z").find(c) != std::string_view::npos) when += c;
  }
  // nlohmann's objects keep their keys sorted: at, detail, stage, via.
  nlohmann::json row = {{"at", when}, {"detail", sanitize(detail)}, {"stage", sanitize(stage)}, {"via", sanitize(via)}};
  try {
    return row.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

bool append(const std::filesystem::path& file, const std::string& line) {
  // These are views into `text` and `line`, so `text` must stay unchanged until `out` is built.
  std::vector<std::string_view> lines;
  auto text = Files::read(file, {kMaxTraceBytes, false}).bytes;
  // Text that is not UTF-8 is discarded whole, and the write below then replaces the file with the
  // new line alone.
  if (text && !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) text.reset();
  if (text) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      std::string_view piece = rest.substr(0, nl);
      if (!piece.empty()) lines.push_back(piece);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  lines.push_back(line);
  // With 200 old lines the new one makes 201, so `from` is 1 and the oldest is left out.
  std::size_t from = lines.size() > keepLines ? lines.size() - keepLines : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    out += lines[i];
    out += '\n';
  }
  return Files::writePrivate(file, out);
}

std::string now() {
  GDateTime* t = g_date_time_new_now_local();
  if (!t) return "";
  gchar* base = g_date_time_format(t, "%Y-%m-%dT%H:%M:%S");
  std::string out = base ? base : "";
  g_free(base);
  // A zero offset is written "Z" in every zone; otherwise "%:z" gives a form such as "+09:00".
  if (g_date_time_get_utc_offset(t) == 0) {
    out += "Z";
  } else {
    gchar* zone = g_date_time_format(t, "%:z");
    out += zone ? zone : "";
    g_free(zone);
  }
  g_date_time_unref(t);
  return out;
}

}  // namespace qvn::AuthTrace
