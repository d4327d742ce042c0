/*
 * Runs the page checks over a JSON snapshot and looks at which results turn false. A good snapshot
 * is the base; each case damages one spot, and falseAfter sends the damaged copy through both
 * check functions into one Record, then gathers the failed names. Comparing whole lists shows both
 * that the right checks fail and that the others still hold.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "autotest/runner/auto-page-checks.h"

namespace qvn::AutoTest {
namespace {

using nlohmann::json;

json goodPage() {
  return json::parse(R"({
    "done": true, "present": true, "platform": "tauri", "shell": "linux", "frozen": true,
    "hookEnumerable": false,
    "frames": {"same": {"bridge": false, "refused": true}, "other": {"bridge": false, "refused": true}}
  })");
}

// The checks that come out false after `change` was applied to a good page.
std::vector<std::string> falseAfter(const std::function<void(json&)>& change) {
  json qa = goodPage();
  change(qa);
  Record r;
  pageBridgeChecks(r, qa);
  frameChecks(r, qa);
  std::vector<std::string> out;
  // items() walks the keys in sorted order, so the expected lists below must be alphabetical too.
  for (const auto& [name, ok] : r.results.items())
    if (!ok.get<bool>()) out.push_back(name);
  return out;
}

using Names = std::vector<std::string>;

TEST(AutoPageChecks, GoodPagePassesEveryCheck) {
  EXPECT_EQ(falseAfter([](json&) {}), Names{});
  Record r;
  pageBridgeChecks(r, goodPage());
  frameChecks(r, goodPage());
  // Four checks on the page itself and three on the iframes.
  EXPECT_EQ(r.results.size(), 7u);
  EXPECT_TRUE(r.results.contains("a_shell_linux"));
}

// Fields can share a check: frozen and hookEnumerable feed one, and c_iframe_calls_refused needs
// both iframes to refuse. A missing value fails like a wrong one, so an iframe that never reported
// also fails its no-bridge check.
TEST(AutoPageChecks, EachFaultFailsItsOwnCheck) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    Names fails;
  };
  const Case cases[] = {
      {"platform differs in case only", [](json& q) { q["platform"] = "Tauri"; }, {"a_platform_tauri"}},
      {"shell label of another kind", [](json& q) { q["shell"] = "macos"; }, {"a_shell_linux"}},
      {"present as text", [](json& q) { q["present"] = "true"; }, {"a_bridge_present"}},
      {"hookEnumerable missing", [](json& q) { q.erase("hookEnumerable"); }, {"a_frozen_and_hidden_hook"}},
      {"hook enumerable", [](json& q) { q["hookEnumerable"] = true; }, {"a_frozen_and_hidden_hook"}},
      {"not frozen", [](json& q) { q["frozen"] = false; }, {"a_frozen_and_hidden_hook"}},
      {"same iframe never reported",
       [](json& q) { q["frames"]["same"] = json::object(); },
       {"c_iframe_calls_refused", "c_iframe_same_origin_no_bridge"}},
      {"same iframe found a bridge",
       [](json& q) { q["frames"]["same"]["bridge"] = true; },
       {"c_iframe_same_origin_no_bridge"}},
      {"other iframe call accepted",
       [](json& q) { q["frames"]["other"]["refused"] = false; },
       {"c_iframe_calls_refused"}},
      {"frames not an object",
       [](json& q) { q["frames"] = json::array(); },
       {"c_iframe_calls_refused", "c_iframe_other_origin_no_bridge", "c_iframe_same_origin_no_bridge"}},
      {"other iframe as text",
       [](json& q) { q["frames"]["other"] = "no"; },
       {"c_iframe_calls_refused", "c_iframe_other_origin_no_bridge"}},
  };
  for (const auto& c : cases) EXPECT_EQ(falseAfter(c.change), c.fails) << c.name;
}

TEST(AutoPageChecks, UnreadPageFailsEveryCheck) {
  Record r;
  pageBridgeChecks(r, json::object());
  frameChecks(r, json::object());
  EXPECT_FALSE(r.decide());
  // decide has stored its verdict under "all" by now, so the loop covers that entry too.
  for (const auto& [name, ok] : r.results.items()) EXPECT_FALSE(ok.get<bool>()) << name;
}

}  // namespace
}  // namespace qvn::AutoTest
