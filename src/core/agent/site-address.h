// How the site browser reports an address: without its query, fragment and
// user part, and in refusal notes by its host alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qvn::SiteAddress {

// The address without query, fragment, user name and password; "" when there
// is none or it cannot be split into components.
std::string shown(const std::optional<std::string>& address);

// The address has a query or a fragment (an empty one counts).
bool hasQuery(const std::optional<std::string>& address);

// The host of the address, "" when it has none or cannot be read.
std::string host(const std::optional<std::string>& address);

// One refusal note: the log entry (reason, a blank, the host; else the
// scheme; else "?"), the event's reason (the text before the first ":") and
// host, and the address's length in characters.
struct Note {
  std::string entry;
  std::string reason;
  std::string host;
  std::size_t length = 0;
};
Note note(const std::string& reason, const std::optional<std::string>& address);

// The refusal log keeps its last `limit` entries.
inline constexpr std::size_t logLimit = 200;
void keepLast(std::vector<std::string>& log, std::string entry, std::size_t limit = logLimit);

}  // namespace qvn::SiteAddress
