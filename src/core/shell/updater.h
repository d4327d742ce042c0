// The update check's rules and its probe of the feed. The check only reads
// the feed and points the user to the new version's page; it never
// downloads or runs anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::Updater {

enum class FeedState { hasItem, empty, unreachable };

// "hasItem", "empty" or "unreachable".
const char* name(FeedState state);

// What a probe's answer says about the feed, from its status, its error and
// the first 65,536 bytes of its body.
FeedState feedState(int status, bool failed, std::string_view body);

// The menu's reading of the same answer: a non-200 answer is a failed check,
// never "the latest version".
FeedState menuState(int status, bool failed, std::string_view body);

// The feed address and key are build settings; both must pass the rules,
// and a scripted self-check build never checks.
bool available(std::string_view feed, std::string_view key, bool release, bool autotest);

// One item of the feed, as far as it names these.
struct Item {
  std::string version;
  std::string notes;      // the release-notes link
  std::string download;   // the enclosure's address
  std::string signature;  // the enclosure's signature attribute
};

// Every item of an RSS text that names a version, in feed order.
std::vector<Item> items(std::string_view body);

// The item with the highest version; none when no item names one that reads
// as dotted numbers.
std::optional<Item> newest(std::string_view body);

// Dotted numbers compared part by part, a missing part counting 0; none when
// either is not dotted numbers.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

// The page to open for an item: its release notes, else its download, each
// only when it is https on `host` without a user part.
std::optional<std::string> pageFor(const Item& item, std::string_view host);

// One GET of the feed: status 0 without an HTTP answer, `failed` on a
// transport error or time-out; at most the first 65,536 bytes of the body,
// the rest never read. Blocks for up to `seconds`.
struct Answer {
  int status = 0;
  bool failed = false;
  std::string body;
};
inline constexpr std::size_t bodyLimit = 65536;
Answer probe(const std::string& url, double seconds = 10);

}  // namespace qvn::Updater
