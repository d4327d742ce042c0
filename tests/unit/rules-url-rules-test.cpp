/*
 * Runs small tables of cases through the address rules, the text functions and Base64. The address
 * tests share a round trip: a target is percent-encoded into a shell page's query, and the page is
 * then recognised or its target read back. The streaming tests set a piecewise path against the
 * whole-input path, so where the input is split must not show in the result. A CharCut takes its
 * count and the total size, is fed in order with add, and is closed with finish.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/chars.h"
#include "base/text.h"
#include "core/rules/constants.h"
#include "core/rules/url-rules.h"
#include "core/rules/url.h"

namespace qvn {

TEST(OfflineURL, EncodesEveryOtherByteAndStaysAnOfflinePage) {
  EXPECT_EQ(Rules::offlineURL("https://h.example/a b?x=1#f"),
            "qvn-shell://localhost/offline.html?to=https%3A%2F%2Fh.example%2Fa%20b%3Fx%3D1%23f");
  EXPECT_EQ(Rules::offlineURL("-._~Az9"), "qvn-shell://localhost/offline.html?to=-._~Az9");
  EXPECT_EQ(Rules::offlineURL("あ"), "qvn-shell://localhost/offline.html?to=%E3%81%82");
  for (const char* to : {"", "https://x/", "a\\b", "\x01\xff"})
    EXPECT_TRUE(Rules::isOfflinePage(Rules::offlineURL(to))) << to;
}

// A query is accepted but a fragment is not, and scheme and host must be written in lower case. An
// empty user part counts as none, so @localhost passes while u@localhost fails.
TEST(IsOfflinePage, ExactSchemeHostAndPath) {
  const std::pair<const char*, bool> cases[] = {
      {"qvn-shell://localhost/offline.html", true},
      {"qvn-shell://localhost/offline.html?to=x", true},
      {"qvn-shell://localhost/offline.html#top", false},
      {"QVN-SHELL://localhost/offline.html", false},
      {"qvn-shell://LOCALHOST/offline.html", false},
      {"qvn-shell://@localhost/offline.html", true},
      {"qvn-shell://u@localhost/offline.html", false},
      {"qvn-shell://localhost:/offline.html", true},  // an empty port is no port
      {"qvn-shell://localhost/offline.html/", false},
      {"qvn-shell:/offline.html", false},
  };
  for (const auto& [url, yes] : cases) EXPECT_EQ(Rules::isOfflinePage(url), yes) << url;
}

// True means refused. The scheme is matched in any case, and a port, user part or scheme that
// differs from the origin is enough to refuse. Text that does not parse is not refused here.
TEST(MainRequestRefused, OnlyWebAddressesOffTheOrigin) {
  const std::string origin = "https://app.example";
  const std::pair<const char*, bool> cases[] = {
      {"https://app.example/", false},
      {"https://app.example/a?b#c", false},
      {"https://other.example/", true},
      {"HTTPS://other.example/sink", true},
      {"http://app.example/", true},       // plain http to the app's host
      {"https://u@app.example/", true},    // a user part
      {"https://app.example:444/", true},  // another port
      {"data:text/html,x", false},         // no request leaves: judged on the response
      {"blob:https://app.example/1", false},
      {"qvn-shell://localhost/offline.html", false},
      {"mailto:a@b.example", false},
      {"about:blank", false},
      {"not a url", false},
  };
  for (const auto& [url, yes] : cases) EXPECT_EQ(Rules::mainRequestRefused(url, origin), yes) << url;
}

TEST(RefusedURL, CarriesTheAddressBackAndIsNoOfflinePage) {
  for (const char* to : {"https://o.example/a b?x=1&y=2#f", "http://127.0.0.1:9/sink", "https://h/あ", ""}) {
    const std::string url = Rules::refusedURL(to);
    EXPECT_EQ(url.rfind("qvn-shell://localhost/refused.html?to=", 0), 0u) << url;
    EXPECT_FALSE(Rules::isOfflinePage(url)) << url;
    EXPECT_FALSE(Rules::staysInside(url, "https://app.example")) << url;
    auto back = Rules::refusedTarget(url);
    // An empty target still yields a refused page address, but reading it back gives nothing
    // instead of an empty string.
    if (*to) {
      ASSERT_TRUE(back) << url;
      EXPECT_EQ(*back, to);
    } else {
      EXPECT_FALSE(back);
    }
  }
  // Reading back is strict: another page, another scheme, a fragment, a second parameter or an
  // upper-case scheme gives nothing. A target's own & survives the round trip above because
  // refusedURL encodes it.
  for (const char* other : {"qvn-shell://localhost/offline.html?to=https%3A%2F%2Fh", "https://h/refused.html?to=x",
                            "qvn-shell://localhost/refused.html?to=a#f", "qvn-shell://localhost/refused.html?to=a&b=c",
                            "QVN-SHELL://localhost/refused.html?to=x"})
    EXPECT_FALSE(Rules::refusedTarget(other)) << other;
}

TEST(UpdateKeyShape, StandardBase64OfThirtyTwoBytes) {
  // 32 bytes take 43 characters and one =, 44 in all. 42 letters and == are also 44 long but hold
  // 42 * 6 = 252 bits, only 31 whole bytes, so a length test alone would accept them.
  const std::pair<std::string, bool> cases[] = {
      {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true},
      {std::string(42, 'A') + "==", false},  // 31 bytes
      {std::string(43, 'A') + "-", false},   // URL-safe alphabet
      {std::string(42, 'A') + "=A", false},  // padding inside
      {" " + std::string(42, 'A') + "=", false},
      {std::string(43, 'A') + "=\n", false},
  };
  for (const auto& [key, yes] : cases) EXPECT_EQ(Rules::updateKeyShape(key), yes) << key;
}

// With true, the address must be https on the production host with no port, user part, query or
// fragment, and even a bare ? or # fails. With false, a loopback http address passes once it names
// a port.
TEST(UpdateFeed, HostIsComparedDecodedAndSchemeAsWritten) {
  const std::string H = Rules::prodHost();
  std::string encoded;
  for (char c : H) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
    encoded += buf;
  }
  EXPECT_TRUE(Rules::updateFeedAllowed("https://" + encoded + "/f.xml", true));
  EXPECT_FALSE(Rules::updateFeedAllowed("HTTPS://" + H + "/f.xml", true));
  EXPECT_FALSE(Rules::updateFeedAllowed("https://" + H + ":443/f.xml", true));
  EXPECT_FALSE(Rules::updateFeedAllowed("https://" + H + "/f.xml?", true));
  EXPECT_FALSE(Rules::updateFeedAllowed("https://" + H + "/f.xml#", true));
  EXPECT_FALSE(Rules::updateFeedAllowed("https://@" + H + "/f.xml", true));
  EXPECT_FALSE(Rules::updateFeedAllowed("http://127.0.0.1/appcast.xml", false));
  EXPECT_TRUE(Rules::updateFeedAllowed("http://127.0.0.1:1/appcast.xml", false));
}

TEST(MicAllowed, FollowsTheGivenOrigin) {
  EXPECT_TRUE(Rules::micAllowed("http://127.0.0.1:8123", true, true, "http://127.0.0.1:8123"));
  EXPECT_FALSE(Rules::micAllowed("http://127.0.0.1:8123", true, true, Rules::prodOrigin));
  EXPECT_FALSE(Rules::micAllowed("", true, true, Rules::prodOrigin));
  EXPECT_FALSE(Rules::micAllowed("null", true, true, Rules::prodOrigin));
}

TEST(Chars, CountsAndCutsGraphemeClusters) {
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one ZWJ sequence
  const std::string accent = "e\xCC\x81";                                          // e + combining acute
  EXPECT_EQ(Text::charCount(""), 0u);
  EXPECT_EQ(Text::charCount("abc"), 3u);
  EXPECT_EQ(Text::charCount("ずんだ"), 3u);
  EXPECT_EQ(Text::charCount(family), 1u);
  EXPECT_EQ(Text::charCount(accent + accent), 2u);
  EXPECT_EQ(Text::charCount("\r\n"), 1u);
  EXPECT_EQ(Text::charPrefix(accent + "x", 1), accent);
  EXPECT_EQ(Text::charPrefix(family + "ab", 2), family + "a");
  EXPECT_EQ(Text::charPrefix("ab", 5), "ab");
  EXPECT_EQ(Text::charPrefix("ab", 0), "");
}

// The streamed cut against the whole-text way: repair everything, then cut.
// Each text is long enough that counting runs while pieces still arrive, and
// each is cut at several counts and fed in pieces of several sizes, so the
// cut falls on a piece's edge, inside a character and inside the margin.
TEST(Base64, PiecesOfThreeBytesJoinIntoTheWholeEncoding) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
  EXPECT_EQ(Base64::encode(""), "");
  EXPECT_EQ(Base64::encode("f"), "Zg==");
  EXPECT_EQ(Base64::encode("fo"), "Zm8=");
  EXPECT_EQ(Base64::encode("foo"), "Zm9v");
  EXPECT_EQ(Base64::encode("\xFB\xFF\xBF"), "+/+/");
  // These sizes leave 2, 0 and 1 bytes after the last group of three, so the endings =, none and
  // == are each covered.
  for (std::size_t size : {std::size_t{998}, std::size_t{999}, std::size_t{1000}}) {
    const std::string_view whole = std::string_view(bytes).substr(0, size);
    std::string joined = "kept";
    // 99 is a multiple of three, so each full piece encodes without padding. Pieces of 100 would
    // put == in the middle of the joined text.
    for (std::size_t at = 0; at < whole.size(); at += 99) Base64::appendEncoded(joined, whole.substr(at, 99));
    EXPECT_EQ(joined, "kept" + Base64::encode(whole));
    EXPECT_EQ(Base64::decode(joined.substr(4)), std::string(whole));
  }
}

TEST(Chars, StreamedCutMatchesCuttingTheRepairedWhole) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flags = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xBA";  // JP and a lone RI
  // Some literals are broken after a hex escape because a following a or b is a hex digit and
  // would be read as part of it. The last unit passes its length, as the string would otherwise
  // end at the first NUL.
  const std::string units[] = {
      "plain ASCII words\n",
      "ab\r\ncd\r\r\n\n",
      "e\xCC\x81"
      "a\xCC\x81\xCC\x82 ",  // combining marks after ASCII
      "ずんだもん、",        // three-byte characters
      family + "x" + flags + "y",
      "a\xE3\x81"
      "b\xFF\xC0\xAFz\xED\xA0\x80!",  // ill-formed: cut-off, stray, overlong, surrogate
      std::string("n\0u\0l", 5),
  };
  std::vector<std::string> texts;
  for (const auto& u : units) {
    std::string t;
    while (t.size() < 200000) t += u;
    texts.push_back(t);
  }
  std::string mixed;
  for (int i = 0; mixed.size() < 300000; ++i) mixed += units[(i * 7) % std::size(units)];
  texts.push_back(mixed);
  texts.push_back(std::string(150000, 'x') + family);  // the last cluster is the one past the cut
  for (const auto& text : texts) {
    const std::string repaired = Text::repairUtf8(text);
    const std::size_t all = Text::charCount(repaired);
    // No text is empty, so all - 1 cannot wrap. The counts all and all + 1 check that a cut at or
    // past the end takes everything and reports nothing more.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{70001}, all / 2, all - 1, all, all + 1}) {
      const std::string want = Text::charPrefix(repaired, n);
      // 1 << 20 exceeds the length of every text, so that size feeds the text whole. 4099 is no
      // multiple of the units' lengths, so its edges fall at shifting places inside them.
      for (std::size_t piece : {std::size_t{1} << 20, std::size_t{65536}, std::size_t{4099}}) {
        Text::CharCut cut(n, text.size());
        for (std::size_t at = 0; at < text.size(); at += piece) cut.add(std::string_view(text).substr(at, piece));
        bool more = false;
        const std::string head = cut.finish(more);
        SCOPED_TRACE(testing::Message() << "text " << &text - texts.data() << " n " << n << " piece " << piece);
        // The head is repaired before comparing, so finish is not required to return repaired
        // text. What must hold is that cutting and then repairing equals repairing and then
        // cutting.
        EXPECT_EQ(Text::repairUtf8(head), want);
        EXPECT_EQ(more, n < all);
      }
    }
  }
  // A piece that ends between a letter and its combining mark: the letter's
  // cluster is not whole yet, whatever count it would reach.
  const std::string accented = std::string(70000, 'x') + [] {
    std::string a;
    for (int i = 0; i < 40; ++i) a += "e\xCC\x81";
    return a;
  }();
  for (std::size_t k = 1; k <= 40; ++k) {
    // The first piece ends just after the kth e. For k = 1 it holds 70001 bytes, and its cluster
    // number 70001 is an e still without its mark. Stopping there because the count is reached
    // would lose the accent.
    const std::size_t split = 70000 + 3 * (k - 1) + 1;
    Text::CharCut cut(70000 + k, accented.size());
    cut.add(std::string_view(accented).substr(0, split));
    cut.add(std::string_view(accented).substr(split));
    bool more = false;
    EXPECT_EQ(cut.finish(more), Text::charPrefix(accented, 70000 + k)) << k;
    EXPECT_EQ(more, k < 40);
  }
}

}  // namespace qvn

namespace qvn {

TEST(RfcForm, EscapesWhatWebKitLeavesRawOutsideTheAuthority) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Brackets of an IPv6 host stay, while those in a path become %5B and %5D. A percent sign is
  // kept if two hex digits follow, so %41 stays, %zz becomes %25zz and text already escaped is not
  // escaped twice. The first # opens the fragment; a later one becomes %23.
  const Case cases[] = {
      {"https://h.example/log", "https://h.example/log"},
      {"https://h.example/a?q=[1]|^{}`", "https://h.example/a?q=%5B1%5D%7C%5E%7B%7D%60"},
      {"https://h.example/p?q=a\\b#f#g|", "https://h.example/p?q=a%5Cb#f%23g%7C"},
      {"https://h.example/%zz%41", "https://h.example/%25zz%41"},
      {"http://[::1]:8080/x[y]", "http://[::1]:8080/x%5By%5D"},
      {"https://u:p@h.example:8443", "https://u:p@h.example:8443"},
      {"qvn-shell://localhost/offline.html?to=https%3A%2F%2Fh",
       "qvn-shell://localhost/offline.html?to=https%3A%2F%2Fh"},
      {"about:blank", "about:blank"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Rules::rfcForm(c.in), c.out) << c.in;
  // The origin never changes, and the escaped form always parses.
  EXPECT_TRUE(Rules::siteOrigin(Rules::rfcForm("https://h.example/a?q=[1]|^{}`#x#y"), "https://h.example"));
  // A raw bracket in the query is enough to fail the origin test, so rfcForm has to run before
  // siteOrigin.
  EXPECT_FALSE(Rules::siteOrigin("https://h.example/a?q=[1]", "https://h.example"));
}

}  // namespace qvn
