// Hosts the site browser refuses: read from the user's list files, plus an
// extra comma-separated list in development builds.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct Blocklist {
  // Lower case, without a trailing dot, in the ASCII form of HostASCII::map
  // (a name it cannot map stays as written).
  std::set<std::string> hosts;

  explicit Blocklist(const std::vector<std::string>& lines = {}) { add(lines); }

  // Each line trimmed and lower-cased; empty lines, "#" comments and lines
  // holding "/" or a blank are skipped; one trailing dot is dropped.
  // "bücher.example" is kept as "xn--bcher-kva.example".
  void add(const std::vector<std::string>& lines);

  // The host itself, or a parent name of at least two labels, is listed;
  // Unicode and ASCII spellings of a name match each other.
  bool contains(std::string_view host) const;

  // Every regular "*.txt" file directly inside `dir`, then `extra` split at
  // ",". A missing folder gives the extra list alone; a file that is not a
  // regular file, too large or not UTF-8 is skipped with a line on standard
  // error. Never blocks on a FIFO.
  static Blocklist load(const std::filesystem::path& dir, const std::optional<std::string>& extra);

  // Largest list file read.
  static constexpr std::uint64_t maxFileBytes = 16u << 20;
};

}  // namespace qvn
