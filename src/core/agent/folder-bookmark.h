// The stored grant of one folder. Linux has no security-scoped bookmarks, so
// the record is our own: a version, the location as the panel gave it, its
// real path, and the folder's device and inode numbers, sealed with a
// digest. It resolves only to that same folder: a folder put in its place, a
// link, a deleted folder or an edited record resolve to nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/agent/unique-fd.h"

namespace qvn::FolderBookmark {

struct Record {
  std::string given;
  std::string real;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct Resolved {
  std::string scoped;  // the location the record led to
  std::string root;    // its real path
  bool stale = false;  // found only under the stored real path: renew the record
  UniqueFd scope;      // O_PATH descriptor of the folder, held for the run
};

std::string encode(const Record& record);
std::optional<Record> decode(const std::string& bytes);

// A record of the folder at `location` as it is now; nothing when it is no folder.
std::optional<std::string> make(const std::string& location);

std::optional<Resolved> resolve(const std::string& bytes);

}  // namespace qvn::FolderBookmark
