#include <gtest/gtest.h>

#include <set>

#include "core/assistants/own-keys.h"
#include "core/assistants/relay.h"
#include "http-recorder.h"

namespace qvn {
namespace {

using Json = nlohmann::json;

const std::string kKey = "sk-" + std::string(37, 'k');
const std::string kBearer = "eyJhbGciOi.eyJ.sig";

Json relayArgs(Json extra = Json::object()) {
  Json args = {{"provider", "anthropic"}, {"path", "/api/ask-chat"}, {"bearer", kBearer}, {"body", "{}"}};
  args.update(extra);
  return args;
}

OwnKeys::Prepared prepare(const Json& args, const std::string& origin = "https://app.example",
                          std::optional<std::string> key = kKey, std::string model = "gpt-x-mini") {
  return OwnKeys::prepare(
      args, origin, [&](const std::string&) { return key; }, [&](const std::string&) { return model; });
}

TEST(RelayPrepare, RefusalsInOrder) {
  const std::string two = std::string(OwnKeys::Limits::body, 'b');
  struct Row {
    const char* name;
    Json args;
    std::optional<std::string> key;
    std::string model;
    std::optional<std::string> error;
  };
  const Row rows[] = {
      {"unknown provider", relayArgs({{"provider", "google"}}), kKey, "m", OwnKeys::errRelayArgs},
      {"provider not text", relayArgs({{"provider", 1}}), kKey, "m", OwnKeys::errRelayArgs},
      {"other path", relayArgs({{"path", "/api/other"}}), kKey, "m", OwnKeys::errRelayArgs},
      {"path with query", relayArgs({{"path", "/api/ask-chat?x=1"}}), kKey, "m", OwnKeys::errRelayArgs},
      {"path with slash", relayArgs({{"path", "/api/ask-chat/"}}), kKey, "m", OwnKeys::errRelayArgs},
      {"bearer with blank", relayArgs({{"bearer", "a b"}}), kKey, "m", OwnKeys::errRelayArgs},
      {"bearer with line break", relayArgs({{"bearer", "a\r\nX-Evil: 1"}}), kKey, "m", OwnKeys::errRelayArgs},
      {"empty bearer", relayArgs({{"bearer", ""}}), kKey, "m", OwnKeys::errRelayArgs},
      {"bearer too long", relayArgs({{"bearer", std::string(8193, 't')}}), kKey, "m", OwnKeys::errRelayArgs},
      {"bearer of 8192", relayArgs({{"bearer", std::string(8192, 't')}}), kKey, "m", std::nullopt},
      {"body not text", relayArgs({{"body", Json::object()}}), kKey, "m", OwnKeys::errRelayArgs},
      {"body of 2 MiB", relayArgs({{"body", two}}), kKey, "m", std::nullopt},
      {"body a byte over", relayArgs({{"body", two + "b"}}), kKey, "m", OwnKeys::errRelayArgs},
      {"body measured in bytes", relayArgs({{"body", std::string(two.size() - 2, 'b') + "あ"}}), kKey, "m",
       OwnKeys::errRelayArgs},
      {"no key", relayArgs(), std::nullopt, "m", OwnKeys::errNoKey},
      {"stored key out of shape", relayArgs(), std::string("sk-x\r\nX-Evil: 1") + std::string(20, 'k'), "m",
       OwnKeys::errNoKey},
      {"openai without model", relayArgs({{"provider", "openai"}}), kKey, "", OwnKeys::errNoModel},
      {"openai with bad model", relayArgs({{"provider", "openai"}}), kKey, "gpt\n", OwnKeys::errNoModel},
      {"anthropic ignores the model", relayArgs(), kKey, "", std::nullopt},
  };
  for (const auto& r : rows) {
    const auto p = prepare(r.args, "https://app.example", r.key, r.model);
    EXPECT_EQ(p.error, r.error) << r.name;
    EXPECT_EQ(p.request.has_value(), !r.error.has_value()) << r.name;
  }
  EXPECT_EQ(prepare(relayArgs(), "not a url").error, OwnKeys::errRelayArgs);
}

TEST(RelayPrepare, RequestCarriesOnlyTheFixedHeaders) {
  const auto anthropic = prepare(relayArgs()).request;
  ASSERT_TRUE(anthropic);
  EXPECT_EQ(anthropic->url, "https://app.example/api/ask-chat");
  EXPECT_EQ(anthropic->headers, (std::map<std::string, std::string>{{"Origin", "https://app.example"},
                                                                    {"Content-Type", "application/json"},
                                                                    {"Authorization", "Bearer " + kBearer},
                                                                    {"x-qvn-own-provider", "anthropic"},
                                                                    {"x-qvn-own-key", kKey}}));
  const auto openai = prepare(relayArgs({{"provider", "openai"}})).request;
  ASSERT_TRUE(openai);
  EXPECT_EQ(openai->headers.at("x-qvn-own-model"), "gpt-x-mini");
}

class RelaySend : public ::testing::Test {
 protected:
  RelayRequest request(const std::string& origin, std::string body = "{}") {
    auto p = prepare(relayArgs({{"provider", "openai"}, {"body", std::move(body)}}), origin);
    EXPECT_TRUE(p.request);
    return p.request.value_or(RelayRequest{});
  }
};

TEST_F(RelaySend, HeadersExactlyAndBodyUnchanged) {
  test::HttpRecorder server([](const test::Recorded&) {
    return test::httpReply(200, R"({"answer":"はい"})", "Content-Type: application/json; charset=utf-8\r\n");
  });
  std::string body = R"({"messages":[{"role":"user","text":"日本語と\"引用\"と\n改行"}]})";
  body += std::string(1500000, ' ');  // large enough that a client would ask for 100-continue
  const auto a = relaySend(request(server.origin(), body));
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_EQ(
      *a.value,
      (Json{{"status", 200}, {"contentType", "application/json; charset=utf-8"}, {"body", R"({"answer":"はい"})"}}));
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].requestLine, "POST /api/ask-chat HTTP/1.1");
  EXPECT_EQ(got[0].body, body);
  std::map<std::string, std::string> headers(got[0].headers.begin(), got[0].headers.end());
  EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Host", server.origin().substr(7)},
                                                         {"Content-Length", std::to_string(body.size())},
                                                         {"Origin", server.origin()},
                                                         {"Content-Type", "application/json"},
                                                         {"Authorization", "Bearer " + kBearer},
                                                         {"x-qvn-own-provider", "openai"},
                                                         {"x-qvn-own-key", kKey},
                                                         {"x-qvn-own-model", "gpt-x-mini"}}));
}

TEST_F(RelaySend, AnyStatusIsRelayedAndLargeRepliesAreCut) {
  const std::string big = std::string(OwnKeys::Limits::reply - 1, 'r') + "あいう";
  struct Row {
    const char* name;
    std::string reply;
    int status;
    std::string contentType;
    std::string body;
  };
  const Row rows[] = {
      {"server error", test::httpReply(500, R"({"error":"x"})", "Content-Type: application/json\r\n"), 500,
       "application/json", R"({"error":"x"})"},
      {"no content type", test::httpReply(200, "ok"), 200, "", "ok"},
      // The cut falls inside "あ": its one kept byte becomes U+FFFD.
      {"cut at 2 MiB", test::httpReply(200, big), 200, "",
       std::string(OwnKeys::Limits::reply - 1, 'r') + "\xEF\xBF\xBD"},
  };
  for (const auto& r : rows) {
    test::HttpRecorder server([&](const test::Recorded&) { return r.reply; });
    const auto a = relaySend(request(server.origin()));
    ASSERT_FALSE(a.error) << r.name;
    EXPECT_EQ(a.value->at("status"), r.status) << r.name;
    EXPECT_EQ(a.value->at("contentType"), r.contentType) << r.name;
    EXPECT_EQ(a.value->at("body"), r.body) << r.name;
  }
}

TEST_F(RelaySend, RedirectIsNotFollowed) {
  test::HttpRecorder elsewhere([](const test::Recorded&) { return test::httpReply(200, "stolen"); });
  test::HttpRecorder server(
      [&](const test::Recorded&) { return test::httpReply(307, "", "Location: " + elsewhere.origin() + "/grab\r\n"); });
  const auto a = relaySend(request(server.origin()));
  ASSERT_FALSE(a.error);
  EXPECT_EQ(a.value->at("status"), 307);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(RelaySend, TransportFailuresGiveNetwork) {
  test::HttpRecorder silent([](const test::Recorded&) { return std::string(); });
  auto req = request(silent.origin());
  req.seconds = 0.3;
  EXPECT_EQ(relaySend(req).error, relayErrTransport);

  std::string closedOrigin;
  {
    test::HttpRecorder gone([](const test::Recorded&) { return std::string(); });
    closedOrigin = gone.origin();
  }
  EXPECT_EQ(relaySend(request(closedOrigin)).error, relayErrTransport);
}

}  // namespace
}  // namespace qvn
