#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvn {

// Free bytes for an ordinary user on the volume of the path, or of its nearest existing
// ancestor; none when the volume cannot tell.
std::optional<int64_t> freeBytes(const std::string& path);

// Allocated bytes of everything below the folder, at every depth; 0 when it cannot be read.
int64_t diskBytes(const std::string& folder);

}  // namespace qvn
