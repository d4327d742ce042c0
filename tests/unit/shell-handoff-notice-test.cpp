// What a user reads when the desktop did not take what they chose.
#include <gtest/gtest.h>

#include "core/shell/handoff-notice.h"

namespace qvn {
namespace {

// The title follows the scheme, matched without regard to case: HTTPS and MailTo get the same
// wording as their lower-case forms.
TEST(HandoffNotice, AnAddressNamesTheApplicationThatShouldHaveTakenIt) {
  const struct {
    const char* address;
    const char* title;
  } cases[] = {
      {"https://example.com/a", "ブラウザで開けませんでした"},
      {"http://example.com/", "ブラウザで開けませんでした"},
      {"HTTPS://example.com/", "ブラウザで開けませんでした"},
      {"mailto:a@example.com", "メールのアプリで開けませんでした"},
      {"MailTo:a@example.com", "メールのアプリで開けませんでした"},
  };
  for (const auto& c : cases) {
    auto n = HandoffNotice::outside(c.address);
    EXPECT_EQ(n.title, c.title) << c.address;
    // Only the word for the default application is looked for, so the rest of the message can be
    // reworded freely.
    EXPECT_NE(n.message.find("既定の"), std::string::npos) << c.address;
  }
}

// The first argument opens the title, and the path must appear whole in the message.
TEST(HandoffNotice, ARevealSaysWhatAndWhere) {
  auto n = HandoffNotice::reveal("バックアップの保存先", "/home/u/.local/share/x/backups");
  EXPECT_EQ(n.title, "バックアップの保存先を開けませんでした");
  EXPECT_NE(n.message.find("/home/u/.local/share/x/backups"), std::string::npos);
}

}  // namespace
}  // namespace qvn
