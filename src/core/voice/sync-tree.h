// Flushing a whole unpacked tree to the disk before its marker is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvn {

// Flushes every regular file and folder below `top` and `top` itself, each
// through a descriptor opened relative to its folder without following links,
// so neither the depth nor the length of a path matters and memory stays
// bounded by the names of one path's folders. Gives the number of files and
// folders flushed, or none at the first error.
std::optional<std::uint64_t> syncTree(const std::string& top);

}  // namespace qvn
