/*
 * Checks the address rules for microphone access, privacy settings, the update feed, the update
 * key and in-app navigation. Its groups are declared in groups-bridge.h, beside the status groups.
 * Rows are built from the production origin and host in Rules, so they follow a change of either.
 * Each table pairs accepted forms with near misses, since a prefix or substring comparison would
 * let several of those through.
 */
#include "core/rules/constants.h"
#include "core/rules/url-rules.h"
#include "selfcheck/groups-bridge.h"

namespace qvn::SelfTest {
namespace {

// Hosts that are not the web app's: a documentation host and a trial deployment.
const std::string kOtherHost = "example.com";
const std::string kStagingHost = "staging.example.net";

// Capitalises every other letter from the first; other characters do not use up a turn, so
// "abc.de" becomes "AbC.dE".
std::string mixedCase(const std::string& host) {
  std::string out = host;
  bool up = true;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      if (up) c = static_cast<char>(c - 'a' + 'A');
      up = !up;
    }
  }
  return out;
}

}  // namespace

void groupMicAllowed(Run& run) {
  const std::string O = Rules::prodOrigin, H = Rules::prodHost(), X = kOtherHost;
  struct Row {
    std::string origin;
    bool main, mic, expect;
  };
  // Access needs the exact origin, the main frame and a microphone request all at once. The origin
  // followed by "." and another host begins with the right text but names a different site.
  const Row rows[] = {
      {O, true, true, true},
      {O, false, true, false},
      {O, true, false, false},
      {"https://" + X, true, true, false},
      {O + "." + X, true, true, false},
      {"http://" + H, true, true, false},
      {O + ":8443", true, true, false},
  };
  for (const auto& r : rows)
    run.check("mic_allowed", r.origin + " main=" + tf(r.main) + " mic=" + tf(r.mic), allow(r.expect),
              allow(Rules::micAllowed(r.origin, r.main, r.mic, O)));
}

void groupPrivacyURL(Run& run) {
  // Speech shares the microphone panel. Other kinds give no address, so the input itself is never
  // passed through as one.
  const std::pair<std::string, std::string> rows[] = {
      {"microphone", "gnome-control-center:microphone"},
      {"speech", "gnome-control-center:microphone"},
      {"camera", "nil"},
      {"", "nil"},
      {"https://" + kOtherHost, "nil"},
  };
  for (const auto& [kind, expect] : rows) run.check("privacy_url", kind, expect, orNil(Rules::privacyURL(kind)));
}

void groupUpdateFeed(Run& run) {
  const std::string O = Rules::prodOrigin, H = Rules::prodHost(), X = kOtherHost;
  struct Row {
    std::string url;
    bool release, expect;
  };
  // Plain http on loopback is accepted only when release is false. A release feed needs the https
  // origin with no user part or query, and a path that is a feed and not a download.
  const Row rows[] = {
      {O + "/mac-appcast.xml", true, true},
      {"http://127.0.0.1:8123/appcast.xml", false, true},
      {"http://127.0.0.1:8123/appcast.xml", true, false},
      {"http://" + H + "/mac-appcast.xml", true, false},
      {O + "." + X + "/mac-appcast.xml", true, false},
      {"https://x@" + H + "/a.xml", true, false},
      {O + "/mac-appcast.xml?x=1", true, false},
      {O + "/download/a.dmg", true, false},
      {"", true, false},
  };
  for (const auto& r : rows)
    run.check("update_feed", r.url + " release=" + tf(r.release), allow(r.expect),
              allow(Rules::updateFeedAllowed(r.url, r.release)));
}

void groupUpdateKey(Run& run) {
  // 43 letters and one "=" decode to 32 bytes. 44 letters have the same length but decode to 33,
  // so checking the length of the text alone would not be enough.
  const std::pair<std::string, bool> rows[] = {
      {std::string(43, 'A') + "=", true},
      {"", false},
      {std::string(44, 'A'), false},
      {"not base64 !!", false},
  };
  for (const auto& [key, expect] : rows) run.check("update_key", key, allow(expect), allow(Rules::updateKeyShape(key)));
}

void groupStaysInside(Run& run) {
  const std::string O = Rules::prodOrigin, H = Rules::prodHost(), X = kOtherHost;
  // Accepted spellings of the origin include the default port 443, mixed case and an empty user
  // part. Another port, a subdomain, a named user or a loopback server falls outside. The offline
  // page is accepted in the form offlineURL builds; changing its host, path, port or scheme is
  // refused. Addresses that merely contain the origin, as in a query or after "blob:", are refused
  // too.
  const std::pair<std::string, bool> rows[] = {
      {O + "/log", true},
      {O, true},
      {O + ":443/x", true},
      {"HTTPS://" + mixedCase(H) + "/", true},
      {"https://@" + H + "/", true},
      {"https://www." + H + "/", false},
      {O + ".evil/", false},
      {O + ":8443/", false},
      {"http://" + H + "/", false},
      {"https://user@" + H + "/", false},
      {"https://user:pw@" + H + "/", false},
      {"https://" + kStagingHost + "/", false},
      {"http://127.0.0.1:4174/", false},
      {"http://127.0.0.1:4173/", false},
      {"https://" + X + "/?u=" + O + "/", false},
      {O + "\\@" + X + "/", false},
      {Rules::offlineURL(O + "/"), true},
      {"qvn-shell://evil/offline.html", false},
      {"qvn-shell://localhost/other.html", false},
      {"qvn-shell://localhost:80/offline.html", false},
      {"tauri://localhost/offline.html", false},
      {"data:text/html,<h1>evil</h1>", false},
      {"blob:" + O + "/123", false},
      {"javascript:alert(1)", false},
      {"file:///etc/hosts", false},
  };
  for (const auto& [url, expect] : rows)
    run.check("stays_inside", url, allow(expect), allow(Rules::staysInside(url, O)));
}

}  // namespace qvn::SelfTest
