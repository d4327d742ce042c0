/*
 * Exercises the static functions of Gate that decide whether a message from a web page may be
 * handled as a command. Most rows start from mainMeta() and pageOk(), a pair that is admitted, and
 * change one thing, so a failing label points at one condition. metaPasses is asked about the view
 * address and frame origin alone, admit about the body as well, while readBody, parseOrigin and
 * originText are tried on text that must either read or come back in a recognisable refused form.
 * Each test builds its own values, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/bridge/gate.h"

namespace qvn {
namespace {

using nlohmann::json;
// Has no trailing slash or path, because mainMeta() appends "/log" to it to form the view address.
const std::string kOrigin = "https://app.example";

Gate::Meta mainMeta() { return Gate::Meta{true, true, kOrigin + "/log", Gate::FrameOrigin{"https", "app.example", 0}}; }

json pageOk() { return json{{"cmd", "page_ok"}}; }

}  // namespace

TEST(Gate, RefusesEveryStepAndAdmitsOnlyTheMainFrameOfTheMainView) {
  struct Case {
    const char* label;
    Gate::Meta meta;
    json body;
    bool admitted;
  };
  // Edits a fresh copy of the accepted meta, so no row can affect another.
  auto meta = [](auto change) {
    Gate::Meta m = mainMeta();
    change(m);
    return m;
  };
  const Case cases[] = {
      {"main frame of the main view", mainMeta(), pageOk(), true},
      {"sub-frame", meta([](Gate::Meta& m) { m.mainFrame = false; }), pageOk(), false},
      {"another view", meta([](Gate::Meta& m) { m.fromMainView = false; }), pageOk(), false},
      {"view without address", meta([](Gate::Meta& m) { m.viewURL.reset(); }), pageOk(), false},
      {"offline page shown", meta([](Gate::Meta& m) { m.viewURL = "qvn-shell://localhost/offline.html?to=x"; }),
       pageOk(), false},
      {"view on another origin", meta([](Gate::Meta& m) { m.viewURL = "https://other.example/"; }), pageOk(), false},
      {"view address with user", meta([](Gate::Meta& m) { m.viewURL = "https://u@app.example/"; }), pageOk(), false},
      {"upper-case protocol, mixed-case host, port 443", meta([](Gate::Meta& m) {
         // Case and an explicit 443 leave the origin unchanged, since 443 is the https default.
         // The rows after this one use 8443 and 80, which are refused: 80 is a default for http
         // only.
         m.origin = {"HTTPS", "App.Example", 443};
       }),
       pageOk(), true},
      {"port 8443", meta([](Gate::Meta& m) { m.origin.port = 8443; }), pageOk(), false},
      {"port 80 with https", meta([](Gate::Meta& m) { m.origin.port = 80; }), pageOk(), false},
      {"frame of another host", meta([](Gate::Meta& m) { m.origin.host = "evil.example"; }), pageOk(), false},
      {"opaque frame origin", meta([](Gate::Meta& m) {
         // Empty fields are also what parseOrigin gives for "null", so an opaque frame must match
         // no page.
         m.origin = {"", "", 0};
       }),
       pageOk(), false},
      {"body a string", mainMeta(), json("page_ok"), false},
      {"body a list", mainMeta(), json::array({"page_ok"}), false},
      {"body null", mainMeta(), json(nullptr), false},
      {"body not JSON", mainMeta(), Gate::readBody("{cmd:"), false},
      {"cmd a number", mainMeta(), json{{"cmd", 12}}, false},
      {"cmd missing", mainMeta(), json{{"args", json::object()}}, false},
      {"cmd null", mainMeta(), json{{"cmd", nullptr}}, false},
      {"args a string", mainMeta(), json{{"cmd", "page_ok"}, {"args", "x"}}, true},
      {"empty cmd (unknown, not refused here)", mainMeta(), json{{"cmd", ""}}, true},
  };
  // Only the presence of a result is compared here. The body rows require an object whose cmd is a
  // string, even an empty one; args of the wrong type do not refuse the call.
  for (const auto& c : cases) EXPECT_EQ(Gate::admit(c.meta, c.body, kOrigin).has_value(), c.admitted) << c.label;
}

TEST(Gate, PassesTheCommandAndOnlyObjectArguments) {
  for (const json& args : {json("x"), json::array({1}), json(nullptr), json(3)}) {
    auto a = Gate::admit(mainMeta(), json{{"cmd", "set_status"}, {"args", args}}, kOrigin);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->cmd, "set_status");
    // Arguments of another type are replaced by an empty object instead of being passed on, so
    // code behind the gate can look up members without testing the type first.
    EXPECT_EQ(a->args, json::object()) << args.dump();
  }
  auto a = Gate::admit(mainMeta(), json{{"cmd", "notify"}, {"args", {{"text", "x"}}}, {"extra", 1}}, kOrigin);
  ASSERT_TRUE(a);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces. The unknown member "extra" neither refuses the message nor turns up in args.
  EXPECT_EQ(a->args, (json{{"text", "x"}}));
}

// Protocol and host come out in lower case. A port is written unless it is 0 or the default of its
// protocol: https with 443 loses it, https with 8443 keeps it.
TEST(Gate, OriginTextWritesOnlyANonDefaultPort) {
  const std::pair<Gate::FrameOrigin, const char*> cases[] = {
      {{"https", "h.example", 0}, "https://h.example"},
      {{"https", "h.example", 443}, "https://h.example"},
      {{"HTTP", "H.example", 80}, "http://h.example"},
      {{"http", "127.0.0.1", 8123}, "http://127.0.0.1:8123"},
      {{"https", "h.example", 8443}, "https://h.example:8443"},
      {{"qvn-shell", "localhost", 443}, "qvn-shell://localhost:443"},  // no default port outside http(s)
  };
  for (const auto& [o, text] : cases) EXPECT_EQ(Gate::originText(o), text);
}

TEST(Gate, LocalOriginWithPortPasses) {
  Gate::Meta m{true, true, "http://127.0.0.1:8123/", {"http", "127.0.0.1", 8123}};
  EXPECT_TRUE(Gate::admit(m, pageOk(), "http://127.0.0.1:8123"));
  m.origin.port = 8124;
  EXPECT_FALSE(Gate::admit(m, pageOk(), "http://127.0.0.1:8123"));
}

TEST(Gate, JudgesEveryCallOnItsOwnAddressAndOrigin) {
  // The same address asked again, against another origin, then another address.
  Gate::Meta m{true, true, "http://127.0.0.1:8123/a", {"http", "127.0.0.1", 8123}};
  EXPECT_TRUE(Gate::metaPasses(m, "http://127.0.0.1:8123"));
  EXPECT_TRUE(Gate::metaPasses(m, "http://127.0.0.1:8123"));
  // Frame and expected origin now agree on 8124 while the view address still says 8123, so the
  // call must fail. An answer remembered from the two calls above would let it pass.
  m.origin.port = 8124;
  EXPECT_FALSE(Gate::metaPasses(m, "http://127.0.0.1:8124"));
  m.viewURL = "http://127.0.0.1:8124/a";
  EXPECT_TRUE(Gate::metaPasses(m, "http://127.0.0.1:8124"));
  // This address begins with the full text of the expected origin, so a prefix comparison would
  // accept it; the host has to be compared whole.
  m.viewURL = "http://127.0.0.1:8124.evil.example/a";
  EXPECT_FALSE(Gate::metaPasses(m, "http://127.0.0.1:8124"));
}

}  // namespace qvn

namespace qvn {

// A missing port reads as 0 and an IPv6 host keeps its brackets. Text that cannot be read,
// including a port that overflows or has a stray letter, gives empty fields and port 0, not a
// partly filled origin.
TEST(Gate, ReadsSerializedOrigins) {
  struct Case {
    const char* text;
    Gate::FrameOrigin expect;
  };
  const Case cases[] = {
      {"https://app.example", {"https", "app.example", 0}},
      {"http://127.0.0.1:8123", {"http", "127.0.0.1", 8123}},
      {"http://[::1]:8080", {"http", "[::1]", 8080}},
      {"https://[::1]", {"https", "[::1]", 0}},
      {"null", {"", "", 0}},
      {"", {"", "", 0}},
      {"https://h:99999999999", {"", "", 0}},
      {"https://h:8x", {"", "", 0}},
  };
  for (const auto& c : cases) {
    auto o = Gate::parseOrigin(c.text);
    EXPECT_EQ(o.protocol, c.expect.protocol) << c.text;
    EXPECT_EQ(o.host, c.expect.host) << c.text;
    EXPECT_EQ(o.port, c.expect.port) << c.text;
  }
  EXPECT_EQ(Gate::originText(Gate::parseOrigin("null")), "://");
}

}  // namespace qvn

namespace qvn {

// The JSON parser rejects a lone surrogate escape, so readBody has to replace it with U+FFFD, the
// bytes EF BF BD, for the rest of the body to survive.
TEST(Gate, BodiesWithHalfASurrogatePairStillRead) {
  struct Case {
    const char* text;
    const char* text_value;  // the "t" member as read, or nullptr when refused
  };
  const Case cases[] = {
      {R"({"t":"ok"})", "ok"},
      {R"({"t":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},  // a whole pair stays
      {R"({"t":"a\ud83d"})", "a\xEF\xBF\xBD"},          // cut after the high half
      {R"({"t":"\ude00b"})",
       "\xEF\xBF\xBD"
       "b"},  // a low half alone
      {R"({"t":"\ud83d\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"({"t":"\\ud83d"})", "\\ud83d"},     // an escaped backslash, not an escape
      {R"({"t":"\ud83d", "n":1)", nullptr},  // still not JSON
      {R"({"t":"\u00e9"})", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    auto body = Gate::readBody(c.text);
    if (!c.text_value) {
      EXPECT_TRUE(body.is_discarded()) << c.text;
      continue;
    }
    // Stops the test here, because indexing a non-object by "t" would throw.
    ASSERT_TRUE(body.is_object()) << c.text;
    EXPECT_EQ(body["t"].get<std::string>(), c.text_value) << c.text;
  }
}

}  // namespace qvn
