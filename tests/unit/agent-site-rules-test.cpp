#include <gtest/gtest.h>

#include "core/agent/site-rules.h"

namespace qvn {
namespace {

std::string codeOf(const std::optional<std::string>& p) { return p ? p->substr(0, p->find(':')) : "ok"; }

struct Case {
  std::string url;
  const char* code;
};

// Hosts that read as one thing to an RFC 3986 reader and as another to
// WebKit's: each must be refused by whichever reading sees the private host.
TEST(SiteRules, WebKitReadingOfTheHostIsCheckedToo) {
  const Blocklist none;
  const Case cases[] = {
      {"https://%31%32%37.0.0.1/", "PRIVATE"},
      {"https://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.\xEF\xBC\x90.\xEF\xBC\x90.\xEF\xBC\x91/",
       "PRIVATE"},  // １２７.０.０.１
      {"https://127.0.0.\n1/", "PRIVATE"},
      {"https://127.0.0.1\\.example.com/", "PRIVATE"},
      {"https://0x7f.1/", "PRIVATE"},
      {"https://017700000001/", "PRIVATE"},
      {"https://4294967295/", "PRIVATE"},
      {"https://[::ffff:7f00:1]/", "PRIVATE"},
      {"https://[64:ff9b::7f00:1]/", "PRIVATE"},
      {"https://[fe80::1%25lo]/", "URL"},
      {"https://localhost./", "PRIVATE"},
      {"https://"
       "\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94/",
       "PRIVATE"},  // ｌｏｃａｌｈｏｓｔ
      {"https://%6c%6f%63%61%6c%68%6f%73%74.%6c%6f%63%61%6c%68%6f%73%74/", "PRIVATE"},
      {"https://ex\tample.com/", "ok"},
      {"https://\xE6\x97\xA5\xE6\x9C\xAC.example/", "ok"},  // 日本.example
  };
  for (const auto& c : cases) EXPECT_EQ(codeOf(AgentRules::siteProblem(c.url, false, none)), c.code) << c.url;
}

TEST(SiteRules, WebKitReadingOfABlockedHostIsBlocked) {
  const Blocklist list({"evil.example"});
  // ｅｖｉｌ.example maps to evil.example.
  EXPECT_EQ(
      codeOf(AgentRules::siteProblem("https://\xEF\xBD\x85\xEF\xBD\x96\xEF\xBD\x89\xEF\xBD\x8C.example/", false, list)),
      "BLOCKED");
  EXPECT_EQ(codeOf(AgentRules::siteProblem("https://ev%69l.example/", false, list)), "BLOCKED");
  EXPECT_EQ(codeOf(AgentRules::siteProblem("https://example.com\\@evil.example/", false, list)), "URL");
}

TEST(SiteRules, AListedNameIsBlockedInEitherSpelling) {
  const Blocklist unicode(
      {"b\xC3\xBC"
       "cher.test"}),
      ascii({"xn--bcher-kva.test"});
  for (const Blocklist* list : {&unicode, &ascii}) {
    for (const char* url : {"https://xn--bcher-kva.test/",
                            "https://b\xC3\xBC"
                            "cher.test/",
                            "https://B\xC3\x9C"
                            "CHER.test/x",
                            "https://shop.b%C3%BC"
                            "cher.test/"})
      EXPECT_EQ(codeOf(AgentRules::siteProblem(url, false, *list)), "BLOCKED") << url;
    EXPECT_EQ(codeOf(AgentRules::siteProblem("https://bucher.test/", false, *list)), "ok");
  }
}

TEST(SiteRules, LengthIsCountedInCharactersAndCappedInBytes) {
  const Blocklist none;
  // 2,048 characters of three bytes each pass; one more is refused.
  std::string base = "https://example.com/";
  std::string path;
  while (base.size() + path.size() / 3 < 2048) path += "\xE3\x81\x82";  // あ
  EXPECT_EQ(codeOf(AgentRules::siteProblem(base + path, false, none)), "ok");
  EXPECT_EQ(codeOf(AgentRules::siteProblem(base + path + "a", false, none)), "URL");
  // Two megabytes are refused without walking them.
  std::string huge = base + std::string(2 << 20, 'a');
  EXPECT_EQ(*AgentRules::siteProblem(huge, false, none, AgentRules::maxNavigationURL), "URL: URL が長すぎます");
}

TEST(SiteRules, LoopbackOnlyWhenAllowedAndOnlyLoopback) {
  const Blocklist none;
  const Case allowed[] = {
      {"http://127.0.0.1:5000/x", "ok"}, {"http://localhost:5000/", "ok"},    {"http://[::1]:8/", "ok"},
      {"http://a.localhost/", "SCHEME"}, {"https://192.168.0.1/", "PRIVATE"}, {"http://example.com/", "SCHEME"},
  };
  for (const auto& c : allowed) EXPECT_EQ(codeOf(AgentRules::siteProblem(c.url, true, none)), c.code) << c.url;
  EXPECT_EQ(*AgentRules::siteProblem("https://127.0.0.1/", false, none),
            "PRIVATE: このコンピュータの中のページは開けません");
}

TEST(SiteRules, ResolvedAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.1.2.3", "PRIVATE"},        {"127.0.0.1", "PRIVATE"}, {"::1", "PRIVATE"},    {"fe80::1", "PRIVATE"},
      {"::ffff:10.0.0.1", "PRIVATE"}, {"93.184.215.14", "ok"},  {"2001:db8::1", "ok"}, {"junk", "PRIVATE"},
  };
  for (const auto& [ip, code] : cases) EXPECT_EQ(codeOf(AgentRules::resolvedProblem(ip, false)), code) << ip;
  EXPECT_FALSE(AgentRules::resolvedProblem("127.0.0.1", true));
  EXPECT_TRUE(AgentRules::resolvedProblem("10.1.2.3", true));
}

TEST(SiteRules, IPv4Readings) {
  EXPECT_EQ(AgentRules::parseV4("127.1"), 0x7F000001u);
  EXPECT_EQ(AgentRules::parseV4("0300.0250.0.1"), 0xC0A80001u);
  EXPECT_EQ(AgentRules::parseV4("10.1"), 0x0A000001u);
  EXPECT_FALSE(AgentRules::parseV4("1.2.3.4 junk"));
  EXPECT_FALSE(AgentRules::parseV4(""));
  EXPECT_FALSE(AgentRules::parseV4("1.2.3.4.5"));
  EXPECT_TRUE(AgentRules::lastLabelIsNumeric("a.0x"));
  EXPECT_FALSE(AgentRules::lastLabelIsNumeric("..."));
  EXPECT_TRUE(AgentRules::isPrivateV4(0xAC1FFFFFu));   // 172.31.255.255
  EXPECT_FALSE(AgentRules::isPrivateV4(0xAC200000u));  // 172.32.0.0
  EXPECT_TRUE(AgentRules::isPrivateV4(0xC6130000u));   // 198.19.0.0
  EXPECT_FALSE(AgentRules::isPrivateV4(0xC6140000u));  // 198.20.0.0
}

}  // namespace
}  // namespace qvn
