// Generic passwords in the desktop's Secret Service (libsecret): one item per
// (service, account), never a plain-text copy anywhere else. Without a
// reachable Secret Service every read finds nothing and every write fails.
//
// Every call blocks its thread until the service answers or its bound passes,
// so it belongs on a worker, never on the main thread. A call still
// unanswered at the deadline, or when quit cancels it, throws Timeout.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace qvn::SecretStore {

using Clock = std::chrono::steady_clock;

// The default bound of one call.
constexpr std::chrono::milliseconds kBound{15000};

struct Bound {
  Clock::time_point deadline = Clock::now() + kBound;
  GCancellable* quit = nullptr;  // the worker's quit token, when it has one
};

struct Timeout : std::runtime_error {
  Timeout() : std::runtime_error("the Secret Service did not answer in time") {}
};

// The stored secret, or nothing when there is no item, the lookup failed or
// the secret is not UTF-8 text.
std::optional<std::string> read(const std::string& service, const std::string& account, const Bound& bound = {});

// Whether an item exists (its secret is not fetched).
bool exists(const std::string& service, const std::string& account, const Bound& bound = {});

// Stores the secret; an existing item of the same service and account is
// replaced in place, so a failed write leaves the old secret as it was.
// `collection` is an alias or object path; empty means the default collection.
bool write(const std::string& service, const std::string& account, const std::string& label, const std::string& secret,
           const std::string& collection = "", const Bound& bound = {});

// Removes the item; true when none is left.
bool erase(const std::string& service, const std::string& account, const Bound& bound = {});

}  // namespace qvn::SecretStore
