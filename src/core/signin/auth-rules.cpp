/*
 * Decides by strict matching which address may open a sign-in and what a returned address carries.
 * Both public checks split the address with comps, test its fixed parts, then read its query
 * through formPairs, so names and values are compared after decoding. Error texts are reduced to a
 * small alphabet, which lets errorCallbackURL build an address that classifies back to the same
 * code.
 */
#include "core/signin/auth-rules.h"

#include <glib.h>

#include <set>

#include "core/rules/constants.h"
#include "core/rules/url.h"
#include "base/hex.h"
#include "base/text.h"

namespace qvn::Rules {
namespace {

constexpr std::size_t kMaxCodeBytes = 4096;
constexpr std::size_t kMaxErrorChars = 64;

std::string formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs both hex digits; a cut-off one such as "%4" stays as written. "a%2Bb+c"
    // becomes "a+b c".
    if (s[i] == '%' && i + 2 < s.size() && Hex::digit(s[i + 1]) >= 0 && Hex::digit(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex::digit(s[i + 1]) * 16 + Hex::digit(s[i + 2]));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  // Repair waits for the whole text, since one character may span several escapes, as "%E3%81%82"
  // does.
  return Text::repairUtf8(out);
}

// Letters, digits and "_" of the value, lower case, at most 64; "unknown" when none.
std::string normaliseError(std::string_view value) {
  std::string out;
  for (char c : value) {
    // The limit counts kept characters, not those read: "Access Denied!" gives "accessdenied".
    if (out.size() == kMaxErrorChars) break;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out += c;
    else if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
  }
  return out.empty() ? "unknown" : out;
}

// No white space and no control character (the text is valid UTF-8).
bool plainCode(const std::string& code) {
  // Stepping by g_utf8_next_char relies on valid UTF-8, which formDecode ensures; a truncated
  // sequence could carry p past the end.
  const char* end = code.data() + code.size();
  for (const char* p = code.data(); p < end; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_CONTROL) return false;
  }
  return true;
}

}  // namespace

// Splitting comes before decoding, so "%26" and "%3D" stay inside a value. The first "=" divides a
// piece: "a=b=c" gives ("a", "b=c"), and "a" alone gives an empty value.
Pairs formPairs(std::string_view text) {
  Pairs pairs;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) pairs.emplace_back(formDecode(piece), std::string());
      else pairs.emplace_back(formDecode(piece.substr(0, eq)), formDecode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

bool authAllowed(std::string_view url) {
  auto c = comps(url);
  if (!c || !c->scheme || Text::asciiLower(*c->scheme) != "https") return false;
  auto origin = originString(*c);
  if (!origin || *origin != authOrigin) return false;
  if (!noUserInfo(*c)) return false;
  if (c->path != "/auth/v1/authorize") return false;
  if (c->fragment) return false;
  const Pairs pairs = c->query ? formPairs(*c->query) : Pairs();
  std::set<std::string> names;
  // Names are compared decoded, so "provider" and "%70rovider" together are refused. Other names
  // are allowed, once each.
  for (const auto& [name, value] : pairs)
    if (!names.insert(name).second) return false;
  bool provider = false, redirect = false;
  for (const auto& [name, value] : pairs) {
    if (name == "provider" && value == "google") provider = true;
    if (name == "redirect_to" && value == callback) redirect = true;
  }
  return provider && redirect;
}

std::optional<Callback> classifyCallback(std::string_view url) {
  auto c = comps(url);
  if (!c || !c->scheme || Text::asciiLower(*c->scheme) != scheme) return std::nullopt;
  if (c->host != "auth-callback" || c->port || !noUserInfo(*c)) return std::nullopt;
  if (!c->path.empty() && c->path != "/") return std::nullopt;

  const Pairs query = c->query ? formPairs(*c->query) : Pairs();
  Pairs all = query;
  if (c->fragment) {
    Pairs more = formPairs(*c->fragment);
    all.insert(all.end(), more.begin(), more.end());
  }
  // Errors are gathered from query and fragment together, before the code is looked at:
  // "?code=x&error=y" is the error "y", and two errors become "invalid_request" whatever they say.
  std::vector<const std::string*> errors;
  for (const auto& [name, value] : all)
    if (name == "error") errors.push_back(&value);
  if (errors.size() >= 2) return Callback{Callback::Kind::error, "invalid_request"};
  if (errors.size() == 1) return Callback{Callback::Kind::error, normaliseError(*errors.front())};

  // With no error found, a fragment or a second query pair refuses the address.
  if (c->fragment || query.size() != 1 || query.front().first != "code") return std::nullopt;
  const std::string& code = query.front().second;
  if (code.empty() || code.size() > kMaxCodeBytes || !plainCode(code)) return std::nullopt;
  return Callback{Callback::Kind::code, code};
}

// Nothing is escaped here, so the code must already be normalised to letters, digits and "_".
std::string errorCallbackURL(std::string_view code) { return callback + "?error=" + std::string(code); }

}  // namespace qvn::Rules
