// Checked opening and reading of one file inside a granted folder. A path is
// checked as text, made real, checked again, opened without following a link
// in its last component, and checked a third time through the descriptor's
// own path, so a component swapped for a link in between never lets a byte of
// an outside file through.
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

constexpr const char* openFailed = "PATH: 開けませんでした";
constexpr const char* notRegular = "PATH: ふつうのファイルではありません";
constexpr const char* readFailed = "PATH: 読めませんでした";
constexpr const char* kindText = "KIND: この種類のファイルは読めません（文字・PDF・画像だけ）";

// Pieces of a whole-file read: a multiple of 3 bytes, so that base64 pieces
// join without padding.
constexpr std::size_t encodePiece = 3u << 20;
constexpr std::size_t textPiece = 1u << 20;

std::string big(std::int64_t limit) { return "BIG: 大きすぎます（" + AgentRules::mib(limit) + "MB まで）"; }

// The path the kernel holds for the descriptor; nothing when it cannot be told.
std::optional<std::string> descriptorPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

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

std::string FolderStore::realURL(const std::string& path) {
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    std::string out(r);
    std::free(r);
    return out;
  }
  return AgentRules::standardPath(path);
}

std::optional<std::string> FolderStore::placeProblem(const std::string& realPath, const std::string& rootPath) {
  if (!AgentRules::inside(realPath, rootPath)) return "OUTSIDE: 選んだフォルダの外を指しています";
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

std::string FolderStore::check(const std::string& rootPath, const std::string& relPath) {
  if (auto why = AgentRules::relPathProblem(relPath)) throw Deny{*why};
  std::string joined = rootPath;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += relPath;
  std::string real = realURL(joined);
  if (auto why = placeProblem(real, rootPath)) throw Deny{*why};
  return real;
}

FolderStore::OpenedFile FolderStore::openChecked(const std::string& rootPath, const std::string& relPath) {
  const std::string real = check(rootPath, relPath);
  const auto kind = AgentRules::kind(AgentRules::lastComponent(real));
  if (!kind) throw Deny{kindText};
  OpenedFile f;
  f.fd = UniqueFd(::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!f.fd) throw Deny{openFailed};
  if (::fstat(f.fd.get(), &f.status) != 0 || !S_ISREG(f.status.st_mode)) throw Deny{notRegular};
  const int flags = ::fcntl(f.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  const auto held = descriptorPath(f.fd.get());
  if (!held) throw Deny{openFailed};
  if (auto why = placeProblem(*held, rootPath)) throw Deny{*why};
  if (AgentRules::kind(AgentRules::lastComponent(*held)) != kind) throw Deny{kindText};
  f.name = AgentRules::lastComponent(real);
  f.kind = *kind;
  return f;
}

FolderStore::Loaded FolderStore::load(const std::string& rootPath, const std::string& relPath) {
  OpenedFile f = openChecked(rootPath, relPath);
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
    Rules::CharCut cut(chars, expected);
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

nlohmann::json FolderStore::loadRange(const std::string& rootPath, const std::string& relPath, std::int64_t begin,
                                      std::int64_t end) {
  OpenedFile f = openChecked(rootPath, relPath);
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
  nlohmann::json reply = {{"path", relPath},
                          {"name", Text::repairUtf8(loaded.name)},
                          {"kind", loaded.kind},
                          {"size", loaded.size}};
  if (loaded.kind == "text") {
    reply["text"] = std::move(*loaded.text);
    reply["truncated"] = loaded.truncated;
    return Answer::okBeside(std::move(reply), "text");
  }
  reply["base64"] = "";
  return Answer::okBeside(reply, "base64", std::move(loaded.base64));
}

}  // namespace qvn
