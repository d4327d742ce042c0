#include "core/backup/backup-store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "core/backup/backup-file.h"
#include "core/backup/snapshot-read.h"

namespace qvn::Backup {
namespace fs = std::filesystem;
namespace {

bool taken(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Whether the file begins like a snapshot document (a JSON object).
bool looksLikeSnapshot(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[64];
  ssize_t n;
  do n = ::read(fd, head, sizeof head);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  for (ssize_t i = 0; i < n; ++i) {
    const char c = head[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '{';
  }
  return false;
}

}  // namespace

Store::Store(fs::path dir) : dir_(std::move(dir)) {}

Info Store::write(std::string_view text, Kind kind, std::int64_t nowMs, const std::vector<std::string>& alsoKeep) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) throw WriteError("[qvn] folder: " + ec.message());
  if (::chmod(dir_.c_str(), 0700) != 0) throw WriteError("[qvn] folder mode: " + std::system_category().message(errno));

  std::int64_t t = nowMs;
  std::string name = fileName(kind, t);
  while (taken(dir_ / name)) name = fileName(kind, ++t);
  const fs::path target = dir_ / name;
  // A fixed temporary name, created exclusively: two writers never share one.
  const fs::path tmp = dir_ / ("." + name + ".tmp");
  if (int err = Files::writeDurable(target, text, {tmp, &calls}))
    throw WriteError("[qvn] write: " + std::system_category().message(err));

  auto parts = parseName(name);
  Info info{name, kind, parts ? parts->stamp : std::string(), text.size()};
  prune(kind, name, alsoKeep, nowMs);
  return info;
}

void Store::prune(Kind kind, const std::string& justWritten, const std::vector<std::string>& alsoKeep,
                  std::int64_t nowMs) const {
  // Kept places go to real backups, newest first. A stamp later than now was
  // written while the clock ran ahead, so it counts as older than everything
  // stamped up to now; a file that is plainly no snapshot comes last of all.
  // The file just written always stays, even when a clock set back makes it
  // the oldest of its kind; the oldest of the others make room for it.
  const std::string now = stampString(nowMs);
  struct Ranked {
    Info info;
    bool junk, ahead;
  };
  std::vector<Ranked> ranked;
  for (auto& e : list()) {
    if (e.kind != kind || e.name == justWritten) continue;
    if (std::find(alsoKeep.begin(), alsoKeep.end(), e.name) != alsoKeep.end()) continue;
    const bool junk = e.bytes == 0 || !looksLikeSnapshot(dir_ / e.name);
    const bool ahead = e.stamp > now;
    ranked.push_back({std::move(e), junk, ahead});
  }
  // list() is newest first; a stable sort keeps that order inside each rank.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return std::pair(a.junk, a.ahead) < std::pair(b.junk, b.ahead);
  });
  int room = keep(kind) - 1;
  for (const auto& r : ranked) {
    if (room > 0) {
      --room;
      continue;
    }
    ::unlink((dir_ / r.info.name).c_str());
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.starts_with(".qvn-") && n.ends_with(".tmp")) ::unlink(it->path().c_str());
  }
}

std::vector<Info> Store::list() const {
  std::vector<Info> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    auto parts = parseName(n);
    if (!parts) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back(Info{n, parts->kind, parts->stamp, static_cast<std::uint64_t>(st.st_size)});
  }
  if (ec) return {};
  std::sort(out.begin(), out.end(),
            [](const Info& a, const Info& b) { return a.stamp != b.stamp ? a.stamp > b.stamp : a.name > b.name; });
  return out;
}

std::optional<Info> Store::newest(std::optional<Kind> kind) const {
  for (auto& e : list())
    if (!kind || e.kind == *kind) return e;
  return std::nullopt;
}

std::optional<std::string> Store::read(std::string_view name) const {
  for (const auto& e : list()) {
    if (e.name != name) continue;
    if (e.bytes > maxBytes) return std::nullopt;
    return readText(dir_ / e.name, maxBytes, false).text;
  }
  return std::nullopt;
}

std::shared_ptr<const SealedText::File> Store::readSealed(std::string_view name) const {
  for (const auto& e : list()) {
    if (e.name != name) continue;
    if (e.bytes > maxBytes) return nullptr;
    return Backup::readSealed(dir_ / e.name, maxBytes, false).file;
  }
  return nullptr;
}

}  // namespace qvn::Backup
