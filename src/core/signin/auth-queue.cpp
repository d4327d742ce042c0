/*
 * Holds the sign-in callbacks in memory and converts them to and from the JSON file. push
 * classifies an address, prunes, refuses duplicates and appends the entry; ack moves its id to the
 * confirmation records, which push consults so that a used code is not queued again. load passes
 * the file through decode, a check of the pending entries and prune. The other operations change
 * memory only, so a caller must save to keep a change.
 */
#include "core/signin/auth-queue.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/digest.h"
#include "base/ids.h"
#include "core/rules/constants.h"
#include "core/signin/auth-rules.h"

namespace qvn {
namespace {

// A well-formed file holds at most 16 short entries and the confirmations of
// ten minutes; anything much larger is not ours.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// The times are unsigned, so now - t is taken only once t <= now; otherwise it would wrap. An
// entry exactly authTTLms old is kept.
bool stale(std::uint64_t t, std::uint64_t now) { return t > now || now - t > Rules::authTTLms; }

// nlohmann counts an unsigned value as an integer too, so the unsigned test comes first; a value
// above the int64 range would not survive the second branch.
std::optional<std::uint64_t> time(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::nullopt;
  }
  // An integral value written with a fraction part ("5.0") still names a time.
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The bound is 2^64, from which the cast would be undefined. NaN fails the first comparison
    // and 5.5 the floor test.
    if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d) return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

bool hex64(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// A loaded pending entry holds together: its address classifies and its id
// is the one its content gives.
bool wellFormed(const AuthCallback& e) {
  auto c = Rules::classifyCallback(e.url);
  if (!c) return false;
  // An error's id has a random part that is not stored, so only its form is checked. The address
  // must be in reduced form already: "?error=Denied" classifies as "denied", differs from the
  // rebuilt address and is dropped.
  if (c->kind == Rules::Callback::Kind::error) return e.url == Rules::errorCallbackURL(c->text) && hex64(e.id);
  return e.id == Digest::sha256Hex(c->text);
}

}  // namespace

nlohmann::json AuthCallback::json() const { return {{"id", id}, {"url", url}, {"created_at", createdAt}}; }

void AuthQueue::prune(std::uint64_t now) {
  std::erase_if(pending, [now](const AuthCallback& e) { return stale(e.createdAt, now); });
  std::erase_if(acknowledged, [now](const AckEntry& e) { return stale(e.at, now); });
}

std::optional<AuthCallback> AuthQueue::push(std::string_view url, std::uint64_t now) {
  return push(url, now, [] { return Ids::randomHex(16); });
}

std::optional<AuthCallback> AuthQueue::push(std::string_view url, std::uint64_t now,
                                            const std::function<std::string()>& random16) {
  auto c = Rules::classifyCallback(url);
  if (!c) return std::nullopt;
  // Pruning precedes the size test, so expired entries free their places and expired confirmations
  // stop blocking a code.
  prune(now);
  if (pending.size() >= maxPending) return std::nullopt;
  AuthCallback entry;
  if (c->kind == Rules::Callback::Kind::error) {
    entry.url = Rules::errorCallbackURL(c->text);
    // Errors are compared by address because their ids contain the time and a random part.
    // Confirmations are not consulted, so the same error can queue again once confirmed.
    for (const auto& p : pending)
      if (p.url == entry.url) return std::nullopt;
    entry.id = Digest::sha256Hex("error:" + c->text + ":" + std::to_string(now) + ":" + random16());
  } else {
    // Hashing the decoded code makes "code=ab" and "code=a%62" the same entry.
    entry.id = Digest::sha256Hex(c->text);
    for (const auto& p : pending)
      if (p.id == entry.id) return std::nullopt;
    for (const auto& a : acknowledged)
      if (a.id == entry.id) return std::nullopt;
    entry.url = std::string(url);
  }
  entry.createdAt = now;
  pending.push_back(entry);
  return entry;
}

void AuthQueue::ack(std::string_view id, std::uint64_t at) {
  prune(at);
  auto it = std::find_if(pending.begin(), pending.end(), [id](const AuthCallback& e) { return e.id == id; });
  // The prune above may have dropped this very entry; it then leaves no confirmation record.
  if (it == pending.end()) return;
  acknowledged.push_back({it->id, at});
  pending.erase(it);
}

std::optional<std::string> AuthQueue::encode() const {
  nlohmann::json doc = {{"pending", nlohmann::json::array()}, {"acknowledged", nlohmann::json::array()}};
  for (const auto& e : pending) doc["pending"].push_back(e.json());
  for (const auto& a : acknowledged) doc["acknowledged"].push_back(nlohmann::json::array({a.id, a.at}));
  try {
    return doc.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

std::optional<AuthQueue> AuthQueue::decode(std::string_view text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  // With exceptions off, malformed text parses to a discarded value, which is not an object.
  if (!doc.is_object()) return std::nullopt;
  auto p = doc.find("pending");
  auto a = doc.find("acknowledged");
  if (p == doc.end() || a == doc.end() || !p->is_array() || !a->is_array()) return std::nullopt;
  AuthQueue q;
  // One bad entry refuses the whole text, unlike load's later check, which drops entries singly.
  for (const auto& e : *p) {
    if (!e.is_object()) return std::nullopt;
    auto id = e.find("id"), url = e.find("url"), at = e.find("created_at");
    if (id == e.end() || url == e.end() || at == e.end() || !id->is_string() || !url->is_string()) return std::nullopt;
    auto t = time(*at);
    if (!t) return std::nullopt;
    q.pending.push_back({id->get<std::string>(), url->get<std::string>(), *t});
  }
  for (const auto& e : *a) {
    if (!e.is_array() || e.size() != 2 || !e[0].is_string()) return std::nullopt;
    auto t = time(e[1]);
    if (!t) return std::nullopt;
    q.acknowledged.push_back({e[0].get<std::string>(), *t});
  }
  return q;
}

AuthQueue AuthQueue::load(const std::filesystem::path& file, std::uint64_t now) {
  auto text = Files::read(file, {kMaxFileBytes, false}).bytes;
  AuthQueue q;
  if (text) {
    if (auto read = decode(*text)) {
      q.acknowledged = std::move(read->acknowledged);
      for (auto& e : read->pending)
        if (wellFormed(e)) q.pending.push_back(std::move(e));
    }
  }
  q.prune(now);
  return q;
}

bool AuthQueue::save(const std::filesystem::path& file) const {
  auto bytes = encode();
  // When encoding fails, the write is not attempted.
  return bytes && Files::writePrivate(file, *bytes);
}

}  // namespace qvn
