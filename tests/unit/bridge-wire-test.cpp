/*
 * Checks that calls and replies keep their fields on the way between two processes. A case goes
 * through Wire::newCall or Wire::newReply, is reduced to type string and bytes by carried(), and
 * is rebuilt and read by readCall or readReply. Each reader must also turn down the other kind of
 * message and a null pointer.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/bridge/wire-message.h"
#include "core/bridge/wire.h"

namespace qvn {
namespace {

// As WebKit carries a message between the processes: its type string and
// its serialised bytes, made into a new value on the other side.
GVariant* carried(GVariant* sent) {
  // Takes over the floating reference of a new variant, so callers must not release what they pass
  // in. The returned value carries a reference of its own, which they must release.
  GVariant* owned = g_variant_ref_sink(sent);
  GBytes* bytes = g_variant_get_data_as_bytes(owned);
  // FALSE tells GLib not to assume that the bytes are in normal form. The type string belongs to
  // the sent variant, which therefore has to live until this call is done.
  GVariant* got =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(g_variant_get_type_string(owned)), bytes, FALSE));
  g_bytes_unref(bytes);
  g_variant_unref(owned);
  return got;
}

// Keeps null distinct from "" in comparisons, and makes them compare text instead of addresses.
std::string orNone(const char* s) { return s ? s : "(none)"; }

}  // namespace

// Each case goes twice: the second message of a type must read as the first.
TEST(BridgeWire, CallsAndRepliesReadBackAsSentAfterTheTrip) {
  struct CallCase {
    std::string body, origin;
    bool mainFrame;
    std::vector<Beside::Part> parts;
  };
  const std::vector<CallCase> calls = {
      {R"({"cmd":"page_ok"})", "https://example.com", true, {}},
      {"", "", false, {}},
      {std::string("{\"t\":\"あ\"}"), "http://127.0.0.1:8080", true, {{"text", 0, 70000}, {"more", 70000, 3}}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : calls) {
      // Stays null for a call without parts, which must then read back as an empty list.
      GVariant* beside = nullptr;
      if (!c.parts.empty()) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(stt)"));
        for (const auto& p : c.parts)
          g_variant_builder_add(&b, "(stt)", p.name.c_str(), static_cast<guint64>(p.offset),
                                static_cast<guint64>(p.length));
        beside = g_variant_builder_end(&b);
      }
      GVariant* got = carried(Wire::newCall(g_strdup(c.body.c_str()), c.mainFrame, g_strdup(c.origin.c_str()), beside));
      auto read = Wire::readCall(got);
      ASSERT_TRUE(read) << c.body;
      EXPECT_EQ(read->body, c.body);
      EXPECT_EQ(read->origin, c.origin);
      EXPECT_EQ(read->mainFrame, c.mainFrame);
      ASSERT_EQ(read->beside.size(), c.parts.size());
      for (std::size_t i = 0; i < c.parts.size(); ++i) {
        EXPECT_EQ(read->beside[i].name, c.parts[i].name);
        EXPECT_EQ(read->beside[i].offset, c.parts[i].offset);
        EXPECT_EQ(read->beside[i].length, c.parts[i].length);
      }
      // A call is not a reply.
      EXPECT_FALSE(Wire::readReply(got));
      g_variant_unref(got);
    }

    struct ReplyCase {
      const char *value, *error;
      bool valueIsText;
      const char* member;
    };
    const std::vector<ReplyCase> replies = {
        {nullptr, nullptr, false, nullptr},
        {"[1,2]", nullptr, false, nullptr},
        {nullptr, Wire::refusal, false, nullptr},
        {"{\"n\":1}", "失敗", false, nullptr},
        {nullptr, nullptr, true, nullptr},
        {"{\"text\":\"\"}", nullptr, false, "text"},
        {"", "", false, ""},
    };
    for (const auto& r : replies) {
      GVariant* got = carried(Wire::newReply(r.value, r.error, r.valueIsText, r.member));
      auto read = Wire::readReply(got);
      ASSERT_TRUE(read) << orNone(r.value);
      EXPECT_EQ(orNone(read->value), orNone(r.value));
      EXPECT_EQ(orNone(read->error), orNone(r.error));
      EXPECT_EQ(read->valueIsText, r.valueIsText);
      EXPECT_EQ(orNone(read->member), orNone(r.member));
      EXPECT_FALSE(Wire::readCall(got));
      // The strings in read are plain pointers, so the message is kept until the last comparison.
      g_variant_unref(got);
    }
  }
  EXPECT_FALSE(Wire::readCall(nullptr));
  EXPECT_FALSE(Wire::readReply(nullptr));
}

}  // namespace qvn
