// The sign-in callback queue: callbacks wait here until the page confirms
// them, survive a restart in auth-callbacks.json, and a confirmed code is
// refused again for as long as its record lives. A plain value whose
// operations take the time (and the error ids' random part) as arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn {

struct AuthCallback {
  std::string id;   // SHA-256 hex of the code, or of a fresh text for an error
  std::string url;  // a code callback as it arrived; an error reduced to its code
  std::uint64_t createdAt = 0;
  bool operator==(const AuthCallback&) const = default;
  // {"id", "url", "created_at"}: the page's form, with the file's key names.
  nlohmann::json json() const;
};

struct AckEntry {
  std::string id;
  std::uint64_t at = 0;
  bool operator==(const AckEntry&) const = default;
};

struct AuthQueue {
  static constexpr std::size_t maxPending = 16;

  std::vector<AuthCallback> pending;   // arrival order
  std::vector<AckEntry> acknowledged;  // confirmation order

  // Drops entries older than the lifetime or dated after `now`.
  void prune(std::uint64_t now);
  // The added entry; nothing for an address that is no callback (the queue is
  // then untouched), a full queue, a code pending or confirmed before, or an
  // error that is already waiting. `random16` makes an error id's random part.
  std::optional<AuthCallback> push(std::string_view url, std::uint64_t now,
                                   const std::function<std::string()>& random16);
  std::optional<AuthCallback> push(std::string_view url, std::uint64_t now);
  // Moves a pending callback to the confirmation records; an unknown id only prunes.
  void ack(std::string_view id, std::uint64_t at);

  // Compact JSON of the file form; nothing when it cannot be written.
  std::optional<std::string> encode() const;
  // The file form read strictly: nothing for anything else. Entries are not checked here.
  static std::optional<AuthQueue> decode(std::string_view text);

  // A queue from its file: empty when missing, unreadable or malformed; pending
  // entries that do not hold together are dropped, then it is pruned at `now`.
  static AuthQueue load(const std::filesystem::path& file, std::uint64_t now);
  // Written whole and owner-only; false when it was not.
  bool save(const std::filesystem::path& file) const;
};

}  // namespace qvn
