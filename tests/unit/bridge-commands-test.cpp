#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

#include "core/bridge/table.h"

namespace qvn {
namespace {

using nlohmann::json;

std::string chars(const std::string& one, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += one;
  return s;
}

}  // namespace

TEST(BridgeTable, FortyFourExactNamesInNumberOrder) {
  const auto& table = BridgeTable::commands();
  ASSERT_EQ(table.size(), 44u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].number, static_cast<int>(i) + 1);
    names.insert(table[i].name);
  }
  EXPECT_EQ(names.size(), 44u);
  EXPECT_TRUE(BridgeTable::find("page_ok"));
  EXPECT_EQ(BridgeTable::find("zunda_speak")->way, BridgeTable::Way::engine);
  EXPECT_EQ(BridgeTable::find("notify_status")->way, BridgeTable::Way::queued);
  for (const char* near : {"", "Page_ok", "PAGE_OK", "page_ok ", " page_ok", "page-ok"})
    EXPECT_EQ(BridgeTable::find(near), nullptr) << near;
}

TEST(BridgeTable, HandlerFaultsNameEveryCommandWithoutExactlyOneHandler) {
  std::vector<std::string_view> all;
  for (const auto& c : BridgeTable::commands()) all.push_back(c.name);
  EXPECT_TRUE(BridgeTable::handlerFaults(all).empty());

  auto missing = all;
  std::erase(missing, std::string_view("capture_take"));
  EXPECT_EQ(BridgeTable::handlerFaults(missing), std::vector<std::string>{"capture_take: 0 handlers"});

  auto twice = all;
  twice.push_back("page_ok");
  EXPECT_EQ(BridgeTable::handlerFaults(twice), std::vector<std::string>{"page_ok: 2 handlers"});

  auto stray = all;
  stray.push_back("page_okay");
  EXPECT_EQ(BridgeTable::handlerFaults(stray), std::vector<std::string>{"page_okay: handler of no command"});
}

TEST(BridgeIntArg, WholeNumbersOnly) {
  struct Case {
    json value;
    std::optional<std::int64_t> expect;
  };
  const Case cases[] = {
      {5, 5},
      {5.0, 5},
      {-3, -3},
      {5.5, std::nullopt},
      {true, std::nullopt},
      {false, std::nullopt},
      {"5", std::nullopt},
      {nullptr, std::nullopt},
      {json::array({5}), std::nullopt},
      {9000000000000000, std::nullopt},
      {8999999999999999, 8999999999999999},
      {-9000000000000000, std::nullopt},
      {-8999999999999999, -8999999999999999},
      {9e15, std::nullopt},
      {1e300, std::nullopt},
      {18446744073709551615ull, std::nullopt},
      {-0.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(BridgeTable::intArg(&c.value), c.expect) << c.value.dump();
  EXPECT_EQ(BridgeTable::intArg(nullptr), std::nullopt);
}

TEST(BridgeArgs, EveryRefusalBeforeAnythingStarts) {
  struct Case {
    const char* cmd;
    json args;
    std::optional<std::string> refusal;
  };
  const std::string text400 = chars("あ", 400), text401 = chars("あ", 401);
  const std::string combining400 = chars("e\xCC\x81", 400);  // 800 code points, 400 characters
  const Case cases[] = {
      {"open_auth", json::object(), "ログインの URL を読めませんでした"},
      {"open_auth", {{"url", 3}}, "ログインの URL を読めませんでした"},
      {"open_auth", {{"url", "https://a b/"}}, "ログインの URL を読めませんでした"},
      {"open_auth", {{"url", "https://h\\@x/"}}, "ログインの URL を読めませんでした"},
      {"open_auth", {{"url", "https://auth.example/auth/v1/authorize?provider=x"}}, std::nullopt},
      {"ack_auth_callback", {{"outcome", "ok"}}, "id がありません"},
      {"ack_auth_callback", {{"id", "a"}, {"outcome", 3}}, std::nullopt},
      {"open_external", {{"url", nullptr}}, "url がありません"},
      {"open_privacy", {{"kind", true}}, "kind がありません"},
      {"open_privacy", {{"kind", ""}}, std::nullopt},
      {"notify", {{"text", ""}}, "text がありません"},
      {"notify", {{"text", 5}}, "text がありません"},
      {"notify", json::object(), "text がありません"},
      {"notify", {{"text", " "}}, std::nullopt},
      {"snapshot_put", {{"nonce", "n"}, {"role", "r"}}, "引数が正しくありません"},
      {"snapshot_put", {{"nonce", "n"}, {"role", 1}, {"body", "b"}}, "引数が正しくありません"},
      {"snapshot_put", {{"nonce", "n"}, {"role", "r"}, {"body", ""}}, std::nullopt},
      {"snapshot_take", json::object(), "nonce がありません"},
      {"snapshot_done", {{"result", "ok"}}, "引数が正しくありません"},
      {"agent_forget_folder", {{"id", 1}}, "ARGS: id がありません"},
      {"agent_list_folder", json::object(), "ARGS: id がありません"},
      {"agent_read_file", {{"id", "a"}}, "ARGS: id と path が要ります"},
      {"agent_read_file", {{"path", "p"}}, "ARGS: id と path が要ります"},
      {"agent_read_file_range", {{"id", "a"}, {"begin", 0}, {"end", 1}}, "ARGS: id と path が要ります"},
      {"agent_read_file_range",
       {{"id", "a"}, {"path", "p"}, {"begin", 0}, {"end", 10.5}},
       "RANGE: begin と end が要ります"},
      {"agent_read_file_range",
       {{"id", "a"}, {"path", "p"}, {"begin", true}, {"end", 1}},
       "RANGE: begin と end が要ります"},
      {"agent_read_file_range", {{"id", "a"}, {"path", "p"}, {"begin", 0}}, "RANGE: begin と end が要ります"},
      {"agent_read_file_range", {{"id", "a"}, {"path", "p"}, {"begin", 9}, {"end", -2}}, std::nullopt},
      {"agent_site_open", {{"url", json::array()}}, "ARGS: url がありません"},
      {"agent_site_read", {{"byUser", "true"}}, std::nullopt},
      {"agent_site_place", {{"rect", json::array()}}, std::nullopt},
      {"own_key_edit", json::object(), "ARGS: provider がありません"},
      {"own_cli_run", {{"system", 1}}, std::nullopt},
      {"zunda_speak", {{"text", ""}}, "ARGS: text がありません"},
      {"zunda_speak", {{"text", text401}}, "ARGS: text がありません"},
      {"zunda_speak", {{"text", std::string("前\0後", 7)}}, "ARGS: text がありません"},
      {"zunda_speak", {{"text", text400}}, std::nullopt},
      {"zunda_speak", {{"text", combining400}}, std::nullopt},
      {"set_status", {{"status", "x"}}, std::nullopt},
      {"page_ok", json::object(), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BridgeTable::argsRefusal(c.cmd, c.args), c.refusal) << c.cmd << " " << c.args.dump();
}

TEST(BridgeArgs, ReadersTreatMissingNullAndOtherTypesAlike) {
  const json args = {{"s", "v"},        {"n", 1},       {"t", true},         {"f", false},
                     {"o", {{"x", 1}}}, {"z", nullptr}, {"l", json::array()}};
  EXPECT_EQ(BridgeTable::text(args, "s"), "v");
  for (const char* k : {"n", "t", "o", "z", "l", "missing"}) EXPECT_FALSE(BridgeTable::text(args, k)) << k;
  EXPECT_TRUE(BridgeTable::flag(args, "t"));
  for (const char* k : {"f", "n", "s", "z", "missing"}) EXPECT_FALSE(BridgeTable::flag(args, k)) << k;
  EXPECT_NE(BridgeTable::object(args, "o"), nullptr);
  for (const char* k : {"l", "z", "s", "missing"}) EXPECT_EQ(BridgeTable::object(args, k), nullptr) << k;
}

}  // namespace qvn

namespace qvn {

TEST(BridgeReply, ExactlyOneReplyPerMessage) {
  std::vector<BridgeTable::Reply> sent;
  auto sink = [&](const BridgeTable::Reply& r) { sent.push_back(r); };
  {
    auto respond = BridgeTable::once(sink);
    auto copy = respond;
    respond(BridgeTable::Reply::ok(true));
    copy(BridgeTable::Reply::fail("second"));
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value, nlohmann::json(true));
  EXPECT_FALSE(sent[0].error);

  sent.clear();
  { auto dropped = BridgeTable::once(sink); }  // a handler that forgot to answer
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].value);
  EXPECT_EQ(sent[0].error, BridgeTable::droppedText);

  sent.clear();
  {
    auto later = BridgeTable::once(sink);
    BridgeTable::Respond kept = later;  // kept by work that ends later
    later = nullptr;
    EXPECT_TRUE(sent.empty());
    kept(BridgeTable::Reply{nlohmann::json{{"rateLimit", 1}}, std::string("FAILED: x")});
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value, (nlohmann::json{{"rateLimit", 1}}));
  EXPECT_EQ(sent[0].error, "FAILED: x");
}

}  // namespace qvn
