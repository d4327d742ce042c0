/*
 * Decides from text alone what the agent's folder tools may show or grant. Names are case folded
 * and then compared with lower-case tables; paths are compared as bytes. relPathProblem splits a
 * path and puts its pieces through excludedName, so one secret folder name refuses everything
 * below it. rootProblem brings a folder to standardPath's form and looks for an equal string in
 * the list of wide folders.
 */
#include "core/agent/folder-rules.h"

#include <glib.h>
#include <unicode/unistr.h>

#include <array>
#include <vector>

#include "base/chars.h"

namespace qvn::AgentRules {
namespace {

constexpr std::array<std::string_view, 17> textExts = {"md",   "markdown", "txt",  "text", "csv",  "tsv",
                                                       "json", "html",     "htm",  "xml",  "yaml", "yml",
                                                       "tex",  "rst",      "adoc", "srt",  "vtt"};
constexpr std::array<std::string_view, 6> imageExts = {"png", "jpg", "jpeg", "webp", "gif", "heic"};

// Entries must be lower case, since they are compared with the folded name. The whole ending is
// matched, so "x.tfstate.backup" needs an entry of its own: it does not end in ".tfstate".
constexpr std::array<std::string_view, 16> secretEndings = {
    ".pem", ".key", ".p12",    ".pfx",     ".keychain",       ".keychain-db",     ".kdbx", ".ovpn",
    ".asc", ".gpg", ".tfvars", ".tfstate", ".tfstate.backup", ".mobileprovision", ".jks",  ".keystore"};
constexpr std::array<std::string_view, 12> secretWords = {
    "secret",  "credential",      "passwd",          "password",    "apikey",     "api_key",
    "api-key", "service-account", "service_account", "private_key", "privatekey", "private-key"};

bool isOneOf(std::string_view s, const auto& set) {
  for (std::string_view m : set)
    if (m == s) return true;
  return false;
}

// Full Unicode case folding; plain ASCII takes the short way.
std::string folded(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // Folding can change the length: the Kelvin sign takes three bytes and its folded "k" one, so
  // the result is built as a new string.
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))).foldCase().toUTF8String(out);
  return out;
}

bool separator(char c) { return c == '.' || c == '_' || c == '-'; }

// "(^|[._-])tokens?([._-]|$)" anywhere in the name.
bool tokenWord(std::string_view s) {
  constexpr std::string_view word = "token";
  // After a miss the search goes on from p + 1, so a later occurrence can still count. In
  // "my-tokens.json" p is 3 after "-", end is 8, s[8] is "s" and s[9] is ".", which matches;
  // "tokenizer.json" fails on the "i".
  for (std::size_t p = s.find(word); p != std::string_view::npos; p = s.find(word, p + 1)) {
    if (p > 0 && !separator(s[p - 1])) continue;
    std::size_t end = p + word.size();
    if (end == s.size() || separator(s[end])) return true;
    if (s[end] == 's' && (end + 1 == s.size() || separator(s[end + 1]))) return true;
  }
  return false;
}

// Empty pieces are kept: "a//b" gives "a", "", "b". relPathProblem needs them to refuse doubled
// and trailing slashes, while standardPath skips them. The views point into `path`, which must
// outlive them.
std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

std::string mib(std::int64_t bytes) { return std::to_string(bytes / 1'048'576); }

std::string lastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Trailing slashes go first, so "a/Notes.MD/" is judged as "Notes.MD" and gives "text". Only the
// last extension counts: "photo.png.zip" has no kind.
std::optional<std::string> kind(std::string_view nameOrPath) {
  while (nameOrPath.size() > 1 && nameOrPath.back() == '/') nameOrPath.remove_suffix(1);
  std::size_t slash = nameOrPath.rfind('/');
  std::string_view last = slash == std::string_view::npos ? nameOrPath : nameOrPath.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext = folded(last.substr(dot + 1));
  if (isOneOf(ext, textExts)) return "text";
  if (ext == "pdf") return "pdf";
  if (isOneOf(ext, imageExts)) return "image";
  return std::nullopt;
}

bool excludedName(std::string_view name) {
  const std::string n = folded(name);
  const std::string_view s = n;
  if (s.starts_with(".") || s.starts_with("id_")) return true;
  for (std::string_view e : secretEndings)
    if (s.ends_with(e)) return true;
  if (s == "known_hosts" || s == "authorized_keys") return true;
  for (std::string_view w : secretWords)
    if (s.find(w) != std::string_view::npos) return true;
  return tokenWord(s);
}

std::optional<std::string> relPathProblem(std::string_view path) {
  // Up to 1,024 bytes can never hold more than 1,024 characters.
  if (path.empty() || (path.size() > static_cast<std::size_t>(maxPathChars) &&
                       Text::charCount(path) > static_cast<std::size_t>(maxPathChars)))
    return "PATH: パスが空か長すぎます";
  if (path.front() == '/' || path.front() == '~') return "PATH: 選んだフォルダの中の場所で指定してください";
  // A NUL would end the path early in system calls that take C strings, so the name opened could
  // differ from the name checked here.
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
    return "PATH: 使えない文字があります";
  const auto parts = pieces(path);
  // All pieces pass this test before the secret test starts. excludedName is true for names that
  // begin with ".", so in the other order ".." would be answered with SECRET instead of PATH.
  for (std::string_view p : parts)
    if (p.empty() || p == "." || p == "..") return "PATH: 親のフォルダへ出る指定はできません";
  for (std::string_view p : parts)
    if (excludedName(p)) return secretText;
  return std::nullopt;
}

// Only "~" alone or before a slash stands for home; "~bob/x" stays a plain name. substr(1) keeps
// the slash, so "~/docs" becomes home plus "/docs".
std::string standardize(std::string_view path, std::string_view home) {
  if (path == "~" || path.starts_with("~/")) {
    std::string expanded(home);
    expanded.append(path.substr(1));
    return standardPath(expanded);
  }
  return standardPath(path);
}

std::string standardPath(std::string_view path) {
  const bool absolute = path.starts_with("/");
  std::vector<std::string_view> kept;
  for (std::string_view p : pieces(path)) {
    if (p.empty() || p == ".") continue;
    // In a relative path a ".." with nothing before it has to stay, and a second one must not
    // cancel it: "../../x" remains as it is, while "a/../x" becomes "x".
    if (p == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    if (p == ".." && absolute) continue;  // above the root is the root
    kept.push_back(p);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out.append(kept[i]);
  }
  return out;
}

std::vector<std::string> wideFolders(std::string_view home, std::string_view user) {
  std::vector<std::string> out = {"/",      "/Users", "/Volumes", "/System",    "/Library", "/private", "/home",
                                  "/media", "/mnt",   "/run",     "/run/media", "/usr",     "/etc",     "/var",
                                  "/opt",   "/srv",   "/root",    "/proc",      "/sys",     "/dev",     "/tmp"};
  out.push_back(standardize(home, home));
  const std::string who(user.empty() ? std::string_view(g_get_user_name()) : user);
  if (!who.empty()) {
    out.push_back("/media/" + who);
    out.push_back("/run/media/" + who);
  }
  return out;
}

std::optional<std::string> rootProblem(std::string_view folder, const std::vector<std::string>& wide) {
  // Only the folder is brought to standard form; `wide` is compared as it stands. The match is
  // exact, so a folder below a wide one, such as "/home/u/docs", is not refused.
  const std::string path = standardPath(folder);
  for (const auto& w : wide)
    if (w == path) return wideText;
  return std::nullopt;
}

std::optional<std::string> rootProblem(std::string_view folder, std::string_view home, std::string_view user) {
  return rootProblem(standardize(folder, home), wideFolders(home, user));
}

bool inside(std::string_view path, std::string_view root) {
  if (path == root) return true;
  if (!root.empty() && root.back() == '/') return path.starts_with(root);
  // The byte after the root must be a slash, or "/a/bc" would count as inside "/a/b".
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

}  // namespace qvn::AgentRules
