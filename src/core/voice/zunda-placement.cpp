// Verifying and installing one downloaded part; runs on the placement worker.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/ids.h"
#include "base/digest.h"
#include "core/voice/sync-tree.h"
#include "core/voice/tar-writer.h"
#include "core/voice/untar-gz.h"
#include "core/voice/zunda-engine.h"

namespace qvn {

namespace fs = std::filesystem;

namespace {

// Syncing a folder makes a rename inside it survive a power loss. O_NOFOLLOW makes a link in the
// last place fail.
bool syncPath(const fs::path& p, bool folder) {
  const int fd = ::open(p.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool isRegular(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ZundaEngine::Code ZundaEngine::placeFile(size_t index, const std::string& file) const {
  const ZundaPart& part = parts_[index];
  const auto digest = Digest::fileSha256(file);
  // The hash is checked before anything installed is touched, so a damaged download leaves the old
  // files alone.
  if (!digest || *digest != part.sha256) return "verify";
  std::error_code ec;
  if (!part.unpack) {
    // A rename cannot put a file over a folder, so whatever holds the name goes first.
    fs::remove_all(modelPath(), ec);
    if (::rename(file.c_str(), modelPath().c_str()) != 0 || !syncPath(root_, true)) return "disk";
    return std::nullopt;
  }
  // sweepUnpackFolders finds leftovers by this prefix. Lying inside root_, the folder can be
  // renamed into place without copying.
  const fs::path temp = fs::path(root_) / ("unpack-" + Ids::uuidUpper());
  Code code;
  try {
    untarGz(file, temp.string());
    const fs::path unpacked = temp / Zunda::dictName;
    // The tree is synced before the rename, so the final name never points to contents that have
    // not reached the disk.
    if (!isRegular(unpacked / "sys.dic") || !syncTree(unpacked.string())) {
      code = "unpack";
    } else {
      fs::remove_all(dictPath(), ec);
      if (::rename(unpacked.c_str(), dictPath().c_str()) != 0 || !syncPath(root_, true)) code = "unpack";
    }
  } catch (const ZundaFail& e) {
    std::fprintf(stderr, "[qvn] 辞書を展開できません: %s\n", e.what());
    code = "unpack";
  }
  // Reached after success and refusal alike, so no half-unpacked tree stays behind.
  fs::remove_all(temp, ec);
  return code;
}

}  // namespace qvn
