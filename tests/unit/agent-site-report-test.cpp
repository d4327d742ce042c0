#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/agent/race-box.h"
#include "core/agent/read-stops.h"
#include "core/agent/site-address.h"
#include "core/agent/site-place.h"

namespace qvn {
namespace {

TEST(SiteAddress, ShownWithoutQueryFragmentAndUser) {
  EXPECT_EQ(SiteAddress::shown(std::string("https://u:p@example.com:8443/a/b?q=1#f")), "https://example.com:8443/a/b");
  EXPECT_TRUE(SiteAddress::hasQuery(std::string("https://example.com/a?")));
  EXPECT_TRUE(SiteAddress::hasQuery(std::string("https://example.com/a#")));
  EXPECT_FALSE(SiteAddress::hasQuery(std::string("https://example.com/a")));
  EXPECT_FALSE(SiteAddress::hasQuery(std::nullopt));
  EXPECT_EQ(SiteAddress::shown(std::nullopt), "");
  EXPECT_EQ(SiteAddress::shown(std::string("about:blank")), "about:blank");
}

TEST(SiteAddress, NotesCarryTheHostOnly) {
  auto n = SiteAddress::note("PRIVATE: x", std::string("https://192.168.0.1/secret?token=1"));
  EXPECT_EQ(n.entry, "PRIVATE: x 192.168.0.1");
  EXPECT_EQ(n.reason, "PRIVATE");
  EXPECT_EQ(n.host, "192.168.0.1");
  EXPECT_EQ(n.length, 34u);
  EXPECT_EQ(SiteAddress::note("SCHEME: y", std::string("about:blank")).entry, "SCHEME: y about");
  EXPECT_EQ(SiteAddress::note("SCHEME: y", std::string("file:///etc/hosts")).entry, "SCHEME: y file");
  EXPECT_EQ(SiteAddress::note("URL: z", std::nullopt).entry, "URL: z ?");
  EXPECT_EQ(SiteAddress::note("STOPPED_READ:password,card", std::string("https://a.example/")).reason, "STOPPED_READ");
  std::vector<std::string> log;
  for (int i = 0; i < 205; ++i) SiteAddress::keepLast(log, std::to_string(i));
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(log.front(), "5");
  EXPECT_EQ(log.back(), "204");
}

TEST(ReadStops, OnlyBooleanFalseClears) {
  const nlohmann::json t = true, f = false, text = "x", zero = 0;
  using V = std::vector<std::string>;
  EXPECT_EQ(AgentRules::readStops(&t, &t), (V{"password", "card"}));
  EXPECT_EQ(AgentRules::readStops(&f, &f), V{});
  EXPECT_EQ(AgentRules::readStops(nullptr, &text), (V{"password", "card"}));
  EXPECT_EQ(AgentRules::readStops(&f, nullptr), V{"card"});
  EXPECT_EQ(AgentRules::readStops(&zero, &f), V{"password"});
  EXPECT_EQ(AgentRules::stoppedReadReason({"password", "card"}), "STOPPED_READ:password,card");
  EXPECT_TRUE(AgentRules::readConfirmMessage("", {"password", "card"})
                  .starts_with("このページにはパスワードとカード番号の欄があります。"));
  EXPECT_TRUE(
      AgentRules::readConfirmMessage("a.example", {"password"}).starts_with("a.exampleにはパスワードの欄があります。"));
}

TEST(SitePlace, RectanglesAreCheckedScaledAndClipped) {
  const SitePlace::Rect view{0, 0, 1200, 800};
  auto docked = [&](nlohmann::json r, double zoom = 1) { return SitePlace::dock(r, zoom, view); };
  const std::string shape = "RECT: 置き場の形が正しくありません", outside = "RECT: 置き場が画面の外です";
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(std::get<std::string>(docked({{"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}})), shape);
  EXPECT_EQ(std::get<std::string>(docked({{"x", 0}, {"y", 0}, {"w", 119.5}, {"h", 200}})), shape);
  EXPECT_EQ(std::get<std::string>(docked({{"x", 0}, {"y", 0}, {"w", 200}})), shape);
  EXPECT_EQ(std::get<std::string>(docked({{"x", 0}, {"y", 0}, {"w", "200"}, {"h", 200}})), shape);
  EXPECT_EQ(std::get<std::string>(docked({{"x", true}, {"y", 0}, {"w", 200}, {"h", 200}})), shape);
  EXPECT_EQ(std::get<std::string>(docked({{"x", inf}, {"y", 0}, {"w", 200}, {"h", 200}})), shape);
  EXPECT_EQ(std::get<std::string>(docked(nlohmann::json::array())), shape);
  EXPECT_EQ(std::get<std::string>(docked({{"x", 1150}, {"y", 0}, {"w", 500}, {"h", 500}})), outside);
  EXPECT_EQ(std::get<std::string>(docked({{"x", 1e308}, {"y", 1e308}, {"w", 1e308}, {"h", 1e308}}, 2)), outside);
  EXPECT_EQ(std::get<std::string>(docked({{"x", -1e308}, {"y", 0}, {"w", 1e308}, {"h", 500}}, 2)), outside);
  auto ok = std::get<SitePlace::Rect>(docked({{"x", 0}, {"y", 0}, {"w", 120}, {"h", 120}}));
  EXPECT_EQ(ok.w, 120);
  auto clipped = std::get<SitePlace::Rect>(docked({{"x", 400}, {"y", 80}, {"w", 500}, {"h", 500}}, 2));
  EXPECT_EQ(clipped.x, 800);
  EXPECT_EQ(clipped.w, 400);
  EXPECT_EQ(clipped.y, 160);
  EXPECT_EQ(clipped.h, 640);
}

TEST(RaceBox, FirstValueWins) {
  RaceBox<int> box;
  EXPECT_FALSE(box.value());
  box.set(1);
  box.set(2);
  EXPECT_EQ(*box.value(), 1);
}

}  // namespace
}  // namespace qvn
