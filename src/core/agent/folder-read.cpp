// Checked opening and reading of one file inside a granted folder. A path is
// checked as text, followed below the folder's held descriptor as realpath(3)
// would follow it (every folder on the way opened from the one before, links
// read and followed by hand), checked again, opened without following a
// link, and checked a third time through the descriptor's own path. Nothing
// is ever opened by a path name, so a folder or component swapped in between
// never lets a byte of an outside file through.
#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/base64.h"
#include "base/chars.h"
#include "core/agent/folder-rules.h"
#include "core/agent/folder-store.h"
#include "base/text.h"
#include "core/bridge/sealed-text.h"

namespace qvn {
namespace {

constexpr const char* outsideText = "OUTSIDE: 選んだフォルダの外を指しています";
constexpr const char* openFailed = "PATH: 開けませんでした";
constexpr const char* notRegular = "PATH: ふつうのファイルではありません";
constexpr const char* readFailed = "PATH: 読めませんでした";
constexpr const char* kindText = "KIND: この種類のファイルは読めません（文字・PDF・画像だけ）";
// As many links as the kernel follows in one path.
constexpr int maxLinks = 40;

// Pieces of a whole-file read: a multiple of 3 bytes, so that base64 pieces
// join without padding.
constexpr std::size_t encodePiece = 3u << 20;
constexpr std::size_t textPiece = 1u << 20;

std::string big(std::int64_t limit) { return "BIG: 大きすぎます（" + AgentRules::mib(limit) + "MB まで）"; }

// The non-empty pieces of a path, last piece first (the next one to take is back()).
std::vector<std::string> pathPiecesToDo(std::string_view path) {
  std::vector<std::string> out;
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > start) out.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return out;
}

std::string joinedBelow(std::string base, const std::vector<std::string>& pieces,
                        const std::vector<std::string>& todo) {
  for (const auto& p : pieces) (base += '/') += p;
  for (auto it = todo.rbegin(); it != todo.rend(); ++it) (base += '/') += *it;
  return base;
}

std::optional<std::string> linkTarget(int dir, const std::string& name) {
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// A relative path followed below the held folder.
struct FoundBelow {
  UniqueFd fd;                      // the last piece opened, when there was one to open
  std::vector<std::string> pieces;  // the real path below the root, piece by piece
  bool outside = false;
};

// A missing piece ends the search: the rest stands as written, in standard
// form, as realpath's fallback would give it.
FoundBelow foundAsWritten(const std::string& root, const std::vector<std::string>& at, std::vector<std::string> todo) {
  FoundBelow f;
  const std::string path = AgentRules::standardPath(joinedBelow(root, at, todo));
  if (!AgentRules::inside(path, root)) {
    f.outside = true;
    return f;
  }
  f.pieces = pathPiecesToDo(std::string_view(path).substr(root.size()));
  std::reverse(f.pieces.begin(), f.pieces.end());
  return f;
}

FoundBelow findBelow(const FolderStore::Opened& root, const std::string& relPath) {
  std::vector<std::string> todo = pathPiecesToDo(relPath);
  std::vector<std::string> at;  // real pieces below the root so far
  std::vector<UniqueFd> dirs;   // each of them held open
  int links = 0;
  const auto here = [&] { return dirs.empty() ? root.scope->get() : dirs.back().get(); };
  // The path has left the folder by name: it counts only when its real form
  // lies inside, and is then followed again from the root.
  const auto comeBack = [&](const std::string& path) {
    const std::string real = FolderStore::realURL(path);
    if (!AgentRules::inside(real, root.root)) return false;
    todo = pathPiecesToDo(std::string_view(real).substr(root.root.size()));
    at.clear();
    dirs.clear();
    return true;
  };
  while (!todo.empty()) {
    std::string piece = std::move(todo.back());
    todo.pop_back();
    if (piece == ".") continue;
    if (piece == "..") {
      if (!at.empty()) {
        at.pop_back();
        dirs.pop_back();
        continue;
      }
      todo.push_back("..");
      if (++links > maxLinks) return foundAsWritten(root.root, at, std::move(todo));
      if (comeBack(joinedBelow(root.root, {}, todo))) continue;
      return FoundBelow{UniqueFd(), {}, true};
    }
    struct stat st;
    if (::fstatat(here(), piece.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      todo.push_back(std::move(piece));
      return foundAsWritten(root.root, at, std::move(todo));
    }
    if (S_ISLNK(st.st_mode)) {
      const auto target = linkTarget(here(), piece);
      if (!target || ++links > maxLinks) {  // as realpath: the path stands as written and fails to open
        todo.push_back(std::move(piece));
        return foundAsWritten(root.root, at, std::move(todo));
      }
      if (target->front() == '/') {
        if (comeBack(joinedBelow(*target, {}, todo))) continue;
        return FoundBelow{UniqueFd(), {}, true};
      }
      auto more = pathPiecesToDo(*target);
      todo.insert(todo.end(), more.begin(), more.end());
      continue;
    }
    if (todo.empty()) {
      FoundBelow f;
      f.fd = UniqueFd(::openat(here(), piece.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
      at.push_back(std::move(piece));
      f.pieces = std::move(at);
      return f;
    }
    UniqueFd dir(::openat(here(), piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
      todo.push_back(std::move(piece));
      return foundAsWritten(root.root, at, std::move(todo));
    }
    at.push_back(std::move(piece));
    dirs.push_back(std::move(dir));
  }
  // The path ended on a folder (a link to one, or "..").
  FoundBelow f;
  f.fd = UniqueFd(::openat(here(), ".", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  f.pieces = std::move(at);
  return f;
}

}  // namespace

std::optional<std::string> FolderStore::heldPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

namespace {

// Reads the descriptor to its end in pieces of `piece` bytes (each whole but
// the last), handing each to `take`; the bytes read in all. More than `limit`
// bytes (the file grew after its status was read): BIG.
template <typename Take>
std::int64_t readPieces(int fd, std::int64_t limit, std::size_t piece, Take take) {
  std::string buffer(piece, '\0');
  std::int64_t total = 0;
  for (bool end = false; !end;) {
    std::size_t got = 0;
    while (got < piece) {
      // Never more than limit + 1 bytes in all.
      const auto room = static_cast<std::size_t>(std::min<std::int64_t>(
          static_cast<std::int64_t>(piece - got), limit + 1 - total - static_cast<std::int64_t>(got)));
      if (room == 0) break;
      const ssize_t n = ::read(fd, buffer.data() + got, room);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FolderStore::Deny{readFailed};
      }
      if (n == 0) {
        end = true;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    total += static_cast<std::int64_t>(got);
    if (total > limit) throw FolderStore::Deny{big(limit)};
    if (got > 0) take(std::string_view(buffer.data(), got));
  }
  return total;
}

}  // namespace

bool FolderStore::inPlace(const Opened& root) {
  if (!root.scope || !*root.scope) return false;
  const auto held = heldPath(root.scope->get());
  return held && *held == root.root;
}

FolderStore::Opened FolderStore::openRoot(const std::string& rootPath) {
  return {rootPath, rootPath,
          std::make_shared<UniqueFd>(::open(rootPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
}

std::string FolderStore::realURL(const std::string& path) {
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    std::string out(r);
    std::free(r);
    return out;
  }
  return AgentRules::standardPath(path);
}

std::optional<std::string> FolderStore::placeProblem(const std::string& realPath, const std::string& rootPath) {
  if (!AgentRules::inside(realPath, rootPath)) return outsideText;
  const std::string_view rest = std::string_view(realPath).substr(rootPath.size());
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t slash = rest.find('/', start);
    if (slash == std::string_view::npos) slash = rest.size();
    const std::string_view piece = rest.substr(start, slash - start);
    if (!piece.empty() && AgentRules::excludedName(piece)) return AgentRules::secretText;
    start = slash + 1;
  }
  return std::nullopt;
}

FolderStore::OpenedFile FolderStore::openChecked(const Opened& root, const std::string& relPath) {
  if (!inPlace(root)) throw Deny{goneText};
  if (auto why = AgentRules::relPathProblem(relPath)) throw Deny{*why};
  FoundBelow found = findBelow(root, relPath);
  if (found.outside) throw Deny{outsideText};
  for (const auto& piece : found.pieces)
    if (AgentRules::excludedName(piece)) throw Deny{AgentRules::secretText};
  const std::string name = found.pieces.empty() ? AgentRules::lastComponent(root.root) : found.pieces.back();
  const auto kind = AgentRules::kind(name);
  if (!kind) throw Deny{kindText};
  OpenedFile f;
  f.fd = std::move(found.fd);
  if (!f.fd) throw Deny{openFailed};
  if (::fstat(f.fd.get(), &f.status) != 0 || !S_ISREG(f.status.st_mode)) throw Deny{notRegular};
  const int flags = ::fcntl(f.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  const auto held = heldPath(f.fd.get());
  if (!held) throw Deny{openFailed};
  if (auto why = placeProblem(*held, root.root)) throw Deny{*why};
  if (AgentRules::kind(AgentRules::lastComponent(*held)) != kind) throw Deny{kindText};
  f.name = name;
  f.kind = *kind;
  return f;
}

FolderStore::Loaded FolderStore::load(const std::string& rootPath, const std::string& relPath) {
  return load(openRoot(rootPath), relPath);
}

nlohmann::json FolderStore::loadRange(const std::string& rootPath, const std::string& relPath, std::int64_t begin,
                                      std::int64_t end) {
  return loadRange(openRoot(rootPath), relPath, begin, end);
}

FolderStore::Loaded FolderStore::load(const Opened& root, const std::string& relPath) {
  OpenedFile f = openChecked(root, relPath);
  const std::int64_t limit = f.kind == "image" ? AgentRules::maxImageBytes : AgentRules::maxFileBytes;
  if (f.status.st_size > limit) throw Deny{big(limit)};
  const auto expected = static_cast<std::size_t>(f.status.st_size);

  Loaded out;
  out.name = std::move(f.name);
  out.kind = std::move(f.kind);
  // The bytes are never held whole: a text keeps only what its cut needs, and
  // other kinds are encoded piece by piece into the sealed file that goes to
  // the page as it is.
  if (out.kind == "text") {
    const auto chars = static_cast<std::size_t>(AgentRules::maxTextChars);
    Text::CharCut cut(chars, expected);
    out.size = readPieces(f.fd.get(), limit, textPiece, [&](std::string_view piece) { cut.add(piece); });
    std::string head = cut.finish(out.truncated);
    out.text = Text::validUtf8(head) ? std::move(head) : Text::repairUtf8(head);
  } else {
    SealedText::Writer file;
    std::string encoded;
    out.size = readPieces(f.fd.get(), limit, encodePiece, [&](std::string_view piece) {
      encoded.clear();
      Base64::appendEncoded(encoded, piece);
      if (!file.append(encoded)) throw Deny{readFailed};
    });
    out.base64 = file.sealFile();
    if (!out.base64) throw Deny{readFailed};
  }
  return out;
}

nlohmann::json FolderStore::loadRange(const Opened& root, const std::string& relPath, std::int64_t begin,
                                      std::int64_t end) {
  OpenedFile f = openChecked(root, relPath);
  if (f.kind != "pdf") throw Deny{"KIND: 範囲で読めるのは PDF だけです"};
  const std::int64_t size = f.status.st_size;
  if (size > AgentRules::maxRangeFileBytes) throw Deny{big(AgentRules::maxRangeFileBytes)};
  if (!(begin >= 0 && begin < end && end <= size && end - begin <= AgentRules::maxRangeBytes))
    throw Deny{"RANGE: 範囲が正しくありません（1回 " + AgentRules::mib(AgentRules::maxRangeBytes) +
               "MB まで・ファイルの中）"};
  std::string bytes(static_cast<std::size_t>(end - begin), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(f.fd.get(), bytes.data() + got, bytes.size() - got,
                              static_cast<off_t>(begin) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Deny{readFailed};
    got += static_cast<std::size_t>(n);
  }
  return {{"base64", Base64::encode(bytes)}, {"begin", begin}, {"end", end}, {"size", size}};
}

Answer FolderStore::loadedAnswer(const std::string& relPath, Loaded loaded) {
  nlohmann::json reply = {
      {"path", relPath}, {"name", Text::repairUtf8(loaded.name)}, {"kind", loaded.kind}, {"size", loaded.size}};
  if (loaded.kind == "text") {
    reply["text"] = std::move(*loaded.text);
    reply["truncated"] = loaded.truncated;
    return Answer::okBeside(std::move(reply), "text");
  }
  reply["base64"] = "";
  return Answer::okBeside(reply, "base64", std::move(loaded.base64));
}

}  // namespace qvn
