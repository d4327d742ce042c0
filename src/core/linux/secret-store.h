// Generic passwords in the desktop's Secret Service (libsecret): one item per
// (service, account), never a plain-text copy anywhere else. Without a
// reachable Secret Service every read finds nothing and every write fails.
#pragma once

#include <optional>
#include <string>

namespace qvn::SecretStore {

// The stored secret, or nothing when there is no item, the lookup failed or
// the secret is not UTF-8 text.
std::optional<std::string> read(const std::string& service, const std::string& account);

// Whether an item exists (its secret is not fetched).
bool exists(const std::string& service, const std::string& account);

// Stores the secret; an existing item of the same service and account is
// replaced in place, so a failed write leaves the old secret as it was.
// `collection` is an alias or object path; empty means the default collection.
bool write(const std::string& service, const std::string& account, const std::string& label,
           const std::string& secret, const std::string& collection = "");

// Removes the item; true when none is left.
bool erase(const std::string& service, const std::string& account);

}  // namespace qvn::SecretStore
