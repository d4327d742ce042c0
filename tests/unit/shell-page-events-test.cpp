/*
 * Pins the script text that PageEvents builds: string literals with their escapes, and the guarded
 * call that hands an event to the page.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/shell/page-events.h"

namespace qvn {

TEST(Literal, EscapesWhatJsonAndScriptsNeed) {
  struct Case {
    std::string in, out;
  };
  // A parser reads <\/ as </, but in HTML it cannot end the enclosing script element. The length 6
  // keeps the bytes after the embedded NUL.
  const Case cases[] = {
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"</script>", "\"<\\/script>\""},
      {"line\nfeed\ttab\r\b\f", "\"line\\nfeed\\ttab\\r\\b\\f\""},
      {std::string("nul\0x\x1f", 6), "\"nul\\u0000x\\u001f\""},
      {"ずんだ問題集", "\"ずんだ問題集\""},
      {"\xff\xfe", "\"\""},  // not UTF-8: the empty literal
  };
  for (const auto& c : cases) EXPECT_EQ(PageEvents::literal(c.in), c.out) << c.in;
}

TEST(Literal, ReadsBackAsTheSameText) {
  const std::string text = "\"\\\n</script>\x01日本語/";
  auto back = nlohmann::json::parse(PageEvents::literal(text));
  EXPECT_EQ(back.get<std::string>(), text);
}

// The && makes the script do nothing on a page that has not defined the function. The payload goes
// in as bare JSON, not as a quoted literal.
TEST(EmitScript, GuardsTheCallAndPassesNonceFirst) {
  EXPECT_EQ(PageEvents::emitScript("abc", "qvn-site-relayout", "{}"),
            "window.__qvnShellEmit && window.__qvnShellEmit(\"abc\", \"qvn-site-relayout\", {})");
}

}  // namespace qvn
