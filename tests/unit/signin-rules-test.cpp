/*
 * Checks the rules for sign-in addresses, which turn strings into answers without files or a
 * clock. formPairs splits and decodes a query, authAllowed says whether an authorize address may
 * be opened, and classifyCallback reads a returned address as a code, an error or nothing usable.
 * Tables of addresses and expected answers drive the larger tests and print the address of a
 * failing row.
 */
#include <gtest/gtest.h>

#include "core/rules/constants.h"
#include "core/signin/auth-rules.h"

namespace qvn {
namespace {

using Rules::Callback;
using Kind = Rules::Callback::Kind;

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(FormPairs, SplitsDecodesAndRepairs) {
  using P = Rules::Pairs;
  EXPECT_EQ(Rules::formPairs(""), P());
  // Empty pieces between ampersands are skipped, and just the first "=" splits, so "b=2=3" gives
  // "b" and "2=3".
  EXPECT_EQ(Rules::formPairs("&&a=1&&b=2=3&"), (P{{"a", "1"}, {"b", "2=3"}}));
  EXPECT_EQ(Rules::formPairs("flag&=v"), (P{{"flag", ""}, {"", "v"}}));
  // A bare plus becomes a space, while an escaped one, %2B, comes out as a plus.
  EXPECT_EQ(Rules::formPairs("a+b=c%2Bd"), (P{{"a b", "c+d"}}));
  // Broken escapes stay as written instead of failing the whole query.
  EXPECT_EQ(Rules::formPairs("x=%zz%4&y=%"), (P{{"x", "%zz%4"}, {"y", "%"}}));
  EXPECT_EQ(Rules::formPairs("%70rovider=%E3%81%82"), (P{{"provider", "\u3042"}}));
  EXPECT_EQ(Rules::formPairs("bad=%FFok"), (P{{"bad", "\uFFFDok"}}));
  // A repeated name keeps both pairs in their order, so a caller can notice the repetition.
  EXPECT_EQ(Rules::formPairs("a=1&a=2"), (P{{"a", "1"}, {"a", "2"}}));
}

TEST(AuthAllowed, ShapesBeyondTheSelfCheck) {
  const std::string AO = Rules::authOrigin, CB = Rules::callback;
  const std::string host = AO.substr(8);
  const std::string q = "?provider=google&redirect_to=" + CB;
  // Upper case in the scheme, the default port and an empty user part are accepted. Another port,
  // credentials, a slash after the path, an empty fragment, a missing parameter or a repeated one
  // are refused, and provider and redirect_to must match exactly.
  const std::pair<std::string, bool> rows[] = {
      {"HTTPS://" + host + "/auth/v1/authorize" + q, true},
      {"https://" + host + ":443/auth/v1/authorize" + q, true},
      {"https://" + host + ":8443/auth/v1/authorize" + q, false},
      {"https://@" + host + "/auth/v1/authorize" + q, true},
      {"https://u:p@" + host + "/auth/v1/authorize" + q, false},
      {AO + "/auth/v1/authorize/" + q, false},
      {AO + "/auth/v1/authorize" + q + "#", false},
      {AO + "/auth/v1/authorize?provider=google", false},
      {AO + "/auth/v1/authorize?provider=Google&redirect_to=" + CB, false},
      {AO + "/auth/v1/authorize?redirect_to=" + CB + "/&provider=google", false},
      {AO + "/auth/v1/authorize?provider=google&redirect_to=" + CB + "&scope=a&scope=b", false},
      {AO + "/auth/v1/authorize", false},
      {"", false},
  };
  for (const auto& [url, yes] : rows) EXPECT_EQ(Rules::authAllowed(url), yes) << url;
}

TEST(ClassifyCallback, CodeLimitsAndCharacters) {
  const std::string CB = Rules::callback;
  EXPECT_EQ(Rules::classifyCallback(CB + "?code=" + std::string(4096, 'a')),
            (Callback{Kind::code, std::string(4096, 'a')}));
  // Two bytes a character: 2,048 of them are 4,096 bytes, one more is too many.
  std::string two;
  // The limit counts decoded bytes: this code takes 12,288 characters in the address but 4,096
  // once decoded.
  for (int i = 0; i < 2048; ++i) two += "%C3%A9";
  EXPECT_TRUE(Rules::classifyCallback(CB + "?code=" + two));
  EXPECT_FALSE(Rules::classifyCallback(CB + "?code=" + two + "a"));
  // An error outranks a code, and two errors give "invalid_request". Error words are lower-cased,
  // lose characters such as "あ", are cut at 64 and become "unknown" when empty. The scheme may be
  // in upper case, the host may not.
  const std::pair<std::string, std::optional<Callback>> rows[] = {
      {upper(Rules::scheme) + "://auth-callback?code=x", Callback{Kind::code, "x"}},
      {CB + "?code=a+b", std::nullopt},          // a bare "+" is a space
      {CB + "?code=a%00b", std::nullopt},        // NUL
      {CB + "?code=a%C2%85b", std::nullopt},     // NEL, a control character beyond ASCII
      {CB + "?code=a%E3%80%80b", std::nullopt},  // ideographic space
      {CB + "?code=x#", std::nullopt},           // an empty fragment is a fragment
      {CB + "?code", std::nullopt},
      {CB + "?", std::nullopt},
      {Rules::scheme + "://AUTH-CALLBACK?code=x", std::nullopt},
      {Rules::scheme + "://auth-callback:?code=x", Callback{Kind::code, "x"}},
      {CB + "?code=x#error=late", Callback{Kind::error, "late"}},
      {CB + "?error=", Callback{Kind::error, "unknown"}},
      {CB + "?error=%E3%81%82Denied_1", Callback{Kind::error, "denied_1"}},
      {CB + "?error=" + std::string(70, 'E'), Callback{Kind::error, std::string(64, 'e')}},
      {CB + "?error=a#error=b", Callback{Kind::error, "invalid_request"}},
  };
  for (const auto& [url, expect] : rows) EXPECT_EQ(Rules::classifyCallback(url), expect) << url;
}

TEST(ErrorCallbackURL, IsTheCallbackWithTheCodeUnchanged) {
  EXPECT_EQ(Rules::errorCallbackURL("access_denied"), Rules::callback + "?error=access_denied");
  // The classifier has to read back what the builder writes.
  EXPECT_EQ(Rules::classifyCallback(Rules::errorCallbackURL("x_1")), (Callback{Kind::error, "x_1"}));
}

}  // namespace
}  // namespace qvn
