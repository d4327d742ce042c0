/*
 * Fetches an update feed and picks out what it offers. probe downloads a bounded body and reports
 * status and failure; feedState and menuState turn such results into a state. For the details,
 * items cuts the body into blocks by plain text search, with no XML parser, newest picks the
 * highest readable version, and pageFor chooses a link to show for it. Apart from probe, the
 * functions work only on the values passed in.
 */
#include "core/shell/updater.h"

#include <charconv>

#include "base/text.h"
#include "core/net/http-easy.h"
#include "core/rules/url-rules.h"
#include "core/rules/url.h"

namespace qvn::Updater {
namespace {

// The feed format's namespace prefix.
constexpr std::string_view kVersion = "sparkle:version";

// Decodes in a single pass, so output is never decoded again: "&amp;lt;" becomes "&lt;" and not
// "<". Other entities, numeric ones included, stay as written.
std::string decodeEntities(std::string_view s) {
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      bool done = false;
      for (auto [from, to] : named)
        if (s.substr(i, from.size()) == from) {
          out += to;
          i += from.size();
          done = true;
          break;
        }
      if (done) continue;
    }
    out += s[i++];
  }
  return std::string(Text::trim(out));
}

// The text of the first <name>…</name> inside `block`.
std::string element(std::string_view block, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  auto a = block.find(open);
  if (a == std::string_view::npos) return {};
  a += open.size();
  auto b = block.find("</" + std::string(name) + ">", a);
  if (b == std::string_view::npos) return {};
  std::string_view inner = block.substr(a, b - a);
  // The two CDATA markers take 9 and 3 characters, hence the 12; the size check keeps the
  // subtraction from wrapping. CDATA text is literal, so its entities are left alone.
  if (inner.substr(0, 9) == "<![CDATA[" && inner.size() >= 12 && inner.substr(inner.size() - 3) == "]]>")
    return std::string(Text::trim(inner.substr(9, inner.size() - 12)));
  return decodeEntities(inner);
}

// The value of attribute `name` in the first <tag …> inside `block`.
std::string attribute(std::string_view block, std::string_view tag, std::string_view name) {
  auto a = block.find("<" + std::string(tag));
  if (a == std::string_view::npos) return {};
  auto b = block.find('>', a);
  if (b == std::string_view::npos) return {};
  std::string_view t = block.substr(a, b - a);
  for (std::size_t at = 0; (at = t.find(name, at)) != std::string_view::npos; at += name.size()) {
    // The name must follow white space, so a search for "url" passes over an attribute such as
    // "baseurl".
    if (at == 0 || (t[at - 1] != ' ' && t[at - 1] != '\t' && t[at - 1] != '\n' && t[at - 1] != '\r')) continue;
    std::size_t i = at + name.size();
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size() || t[i] != '=') continue;
    ++i;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) continue;
    char q = t[i];
    auto end = t.find(q, i + 1);
    if (end == std::string_view::npos) return {};
    return decodeEntities(t.substr(i + 1, end - i - 1));
  }
  return {};
}

// Splits a dotted version into numbers: "1.2.10" gives 1, 2, 10. An empty text, an empty part as
// in "1..2", a dot at the end, a letter or a number too large for the type gives nothing.
std::optional<std::vector<unsigned long>> parts(std::string_view v) {
  std::vector<unsigned long> out;
  if (v.empty()) return std::nullopt;
  std::size_t i = 0;
  while (true) {
    unsigned long n = 0;
    auto [p, ec] = std::from_chars(v.data() + i, v.data() + v.size(), n);
    if (ec != std::errc() || p == v.data() + i) return std::nullopt;
    out.push_back(n);
    i = static_cast<std::size_t>(p - v.data());
    if (i == v.size()) return out;
    if (v[i] != '.' || i + 1 == v.size()) return std::nullopt;
    ++i;
  }
}

struct FeedSink {
  std::string body;
  bool full = false;
};

size_t collectFeed(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FeedSink*>(user);
  const std::size_t n = size * count;
  // The body never grows past bodyLimit, so this cannot wrap below zero. With room for 10 bytes
  // and 30 arriving, 10 are kept and the transfer ends.
  const std::size_t room = bodyLimit - sink->body.size();
  sink->body.append(data, std::min(room, n));
  if (n > room) {
    sink->full = true;
    return 0;  // enough: the rest of the feed is never read
  }
  return n;
}

}  // namespace

const char* name(FeedState state) {
  switch (state) {
    case FeedState::hasItem:
      return "hasItem";
    case FeedState::empty:
      return "empty";
    case FeedState::unreachable:
      return "unreachable";
  }
  return "unreachable";
}

// A server that answers below 500 counts as reached, so a 404 means empty while a 503, or status 0
// for no answer, means unreachable.
FeedState feedState(int status, bool failed, std::string_view body) {
  if (failed || status == 0 || status > 499) return FeedState::unreachable;
  if (status != 200) return FeedState::empty;
  if (body.find("<item") == std::string_view::npos) return FeedState::empty;
  return body.find(kVersion) != std::string_view::npos ? FeedState::hasItem : FeedState::empty;
}

// Stricter than feedState: here any status but 200, a 404 too, is unreachable.
FeedState menuState(int status, bool failed, std::string_view body) {
  if (status != 200) return FeedState::unreachable;
  return feedState(status, failed, body);
}

bool available(std::string_view feed, std::string_view key, bool release, bool autotest) {
  if (autotest || feed.empty() || key.empty()) return false;
  return Rules::updateFeedAllowed(feed, release) && Rules::updateKeyShape(key);
}

std::vector<Item> items(std::string_view body) {
  std::vector<Item> out;
  for (std::size_t at = 0; (at = body.find("<item", at)) != std::string_view::npos;) {
    std::size_t end = body.find("</item>", at);
    std::string_view block = body.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // A block without its closing tag runs to the end of the body, and the search then stops.
    at = end == std::string_view::npos ? body.size() : end;
    Item item;
    item.version = element(block, kVersion);
    // The version may stand as a child element or as an attribute of the enclosure; the element
    // wins, and an item with neither is dropped.
    if (item.version.empty()) item.version = attribute(block, "enclosure", kVersion);
    if (item.version.empty()) continue;
    item.notes = element(block, "sparkle:releaseNotesLink");
    if (item.notes.empty()) item.notes = element(block, "link");
    item.download = attribute(block, "enclosure", "url");
    item.signature = attribute(block, "enclosure", "sparkle:edSignature");
    out.push_back(std::move(item));
  }
  return out;
}

std::optional<Item> newest(std::string_view body) {
  std::optional<Item> best;
  for (auto& item : items(body)) {
    // Unreadable versions must go first: one kept as best would compare as nothing with every
    // later item and so never be replaced. On a tie the earlier item stays.
    if (!parts(item.version)) continue;
    if (!best || compareVersions(item.version, best->version) > 0) best = std::move(item);
  }
  return best;
}

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto pa = parts(a), pb = parts(b);
  if (!pa || !pb) return std::nullopt;
  for (std::size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
    // Missing parts count as 0, so "1.2" equals "1.2.0"; parts compare as numbers, so "1.10" is
    // above "1.9".
    unsigned long x = i < pa->size() ? (*pa)[i] : 0, y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The notes link is preferred to the download. Either must be https, carry no user info and name
// exactly the given host, in any letter case; a subdomain does not match.
std::optional<std::string> pageFor(const Item& item, std::string_view host) {
  for (const std::string* link : {&item.notes, &item.download}) {
    auto c = Rules::comps(*link);
    if (!c || !c->scheme || Text::asciiLower(*c->scheme) != "https" || !c->host || !Rules::noUserInfo(*c)) continue;
    if (Text::equalsIgnoringAsciiCase(*c->host, host)) return *link;
  }
  return std::nullopt;
}

Answer probe(const std::string& url, double seconds) {
  Answer answer;
  Http::Easy easy("http,https");
  if (!easy) {
    answer.failed = true;
    return answer;
  }
  CURL* curl = easy.get();
  FeedSink sink;
  // No headers beyond the request line's own: not even curl's Accept.
  easy.header("Accept:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // A redirect is not followed, so its 3xx status comes back as the answer and feedState reads it
  // as empty.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(seconds * 1000.0));
  easy.directToLoopback();
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectFeed);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = easy.perform();
  answer.status = static_cast<int>(easy.status());
  // collectFeed stops an oversized feed by returning 0, which curl reports as a write error. With
  // full set that is a deliberate stop, and the part already read still counts as an answer.
  answer.failed = rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.full);
  // The size limit can cut a character in two, so the repair comes after the transfer, on the
  // whole body.
  answer.body = Text::repairUtf8(sink.body);
  return answer;
}

}  // namespace qvn::Updater
