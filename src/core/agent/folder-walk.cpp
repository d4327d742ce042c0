// The listing of a granted folder: our own iterative walk over directory
// descriptors, from the folder's held descriptor down, that never enters a
// linked folder, under the listing limits. Each entry's name is checked once:
// a listed path is made of names already checked on the way down.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/chars.h"
#include "core/agent/folder-rules.h"
#include "core/agent/folder-store.h"
#include "base/text.h"

namespace qvn {
namespace {

struct Dir {
  DIR* dir = nullptr;
  std::string prefix;    // relative path of the folder plus "/", "" for the root
  std::int64_t level;    // level of the entries inside: 1 directly below the root
  bool nameable = true;  // no folder on the way has a name the page could not give back
};

DIR* openDir(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  if (!d) ::close(fd);
  return d;
}

std::uint64_t modifiedMs(const struct stat& st) {
  const double ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
  if (!std::isfinite(ms) || ms < 0 || ms >= 18446744073709551615.0) return 0;
  return static_cast<std::uint64_t>(ms);
}

// Sort key: canonical composition; plain ASCII is its own key.
std::string composed(const std::string& path) {
  if (std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return path;
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err)) return path;
  icu::UnicodeString s = nfc->normalize(icu::UnicodeString::fromUTF8(path), err);
  if (U_FAILURE(err)) return path;
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<FolderStore::Listed> FolderStore::walk(const std::string& rootPath,
                                                     std::chrono::steady_clock::time_point deadline) {
  return walk(openRoot(rootPath), deadline);
}

std::optional<FolderStore::Listed> FolderStore::walk(const Opened& root,
                                                     std::chrono::steady_clock::time_point deadline) {
  if (!inPlace(root)) return std::nullopt;
  DIR* top = openDir(root.scope->get(), ".");
  if (!top) return std::nullopt;
  std::vector<Dir> stack;
  stack.push_back({top, "", 1, true});

  Listed out;
  std::int64_t visited = 0;
  while (!stack.empty()) {
    Dir& here = stack.back();
    const dirent* e = ::readdir(here.dir);
    if (!e) {
      ::closedir(here.dir);
      stack.pop_back();
      continue;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    if (++visited > AgentRules::maxVisited || std::chrono::steady_clock::now() > deadline) {
      out.truncated = true;
      break;
    }
    // Names that are not UTF-8 cannot reach the page; nothing below them either.
    if (!g_utf8_validate(name, -1, nullptr)) continue;

    const int dfd = ::dirfd(here.dir);
    bool isDir = e->d_type == DT_DIR;
    bool isReg = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isDir = S_ISDIR(st.st_mode);
        isReg = S_ISREG(st.st_mode);
      }
    }
    if (AgentRules::excludedName(name)) {
      ++out.skippedSecret;
      continue;
    }
    if (isDir) {
      if (here.level >= AgentRules::maxDepth) continue;
      std::string prefix = here.prefix + name + "/";
      const std::int64_t level = here.level + 1;
      const bool nameable = here.nameable && !std::strchr(name, '\\');
      if (DIR* child = openDir(dfd, name)) stack.push_back({child, std::move(prefix), level, nameable});
      continue;
    }
    if (!isReg) continue;
    auto kind = AgentRules::kind(name);
    if (!kind) continue;
    // What the page could not name back is not listed: a backslash, or a path
    // over the length limit. Its real form is the joined path itself (every
    // folder on the way was opened without following a link) and its pieces
    // are names checked as they were met.
    if (!here.nameable || std::strchr(name, '\\')) continue;
    std::string rel = here.prefix + name;
    if (rel.size() > static_cast<std::size_t>(AgentRules::maxPathChars) &&
        Text::charCount(rel) > static_cast<std::size_t>(AgentRules::maxPathChars))
      continue;
    struct stat st;
    if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<std::int64_t>(out.files.size()) >= AgentRules::maxListed) {
      out.truncated = true;
      break;
    }
    out.files.push_back({std::move(rel), static_cast<std::int64_t>(st.st_size), std::move(*kind), modifiedMs(st)});
  }
  for (Dir& d : stack) ::closedir(d.dir);

  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.files.size());
  for (std::size_t i = 0; i < out.files.size(); ++i) keys.emplace_back(composed(out.files[i].path), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Listed::File> sorted;
  sorted.reserve(out.files.size());
  for (const auto& k : keys) sorted.push_back(std::move(out.files[k.second]));
  out.files = std::move(sorted);
  return out;
}

nlohmann::json FolderStore::listReply(const std::string& rootPath, Listed listed) {
  nlohmann::json files = nlohmann::json::array();
  for (auto& f : listed.files)
    files.push_back(
        {{"path", std::move(f.path)}, {"size", f.size}, {"kind", std::move(f.kind)}, {"modified", f.modified}});
  std::string name = Text::repairUtf8(AgentRules::lastComponent(rootPath));
  return {{"name", std::move(name)},
          {"files", std::move(files)},
          {"truncated", listed.truncated},
          {"skippedSecret", listed.skippedSecret}};
}

}  // namespace qvn
