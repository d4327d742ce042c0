/*
 * Checks how a written shortcut becomes a key code with a modifier mask, and how key names and
 * codes map to each other. Anything without exactly one known key and at least one modifier gives
 * nullopt.
 */
#include <gtest/gtest.h>

#include "core/presence/hotkey-combo.h"

namespace qvn {
namespace {

TEST(HotkeySpec, ParsesKeysAndModifiersInAnyOrderAndCase) {
  struct Row {
    const char* text;
    std::optional<HotkeySpec::Key> want;
  };
  using K = HotkeySpec::Key;
  // Masks add up: 768 is 0x300, Cmd's 0x100 plus Shift's 0x200, and 6912 is 0x1B00, those two plus
  // 0x1800 for Control and Option. Code 0 is the real key A, so it cannot mean failure.
  const Row rows[] = {
      {"CmdOrCtrl+Shift+Y", K{16, 768}},
      {" shift + cmd + y ", K{16, 768}},
      {"\tCOMMANDORCONTROL+y", K{16, 0x100}},
      {"Cmd+Ctrl+Alt+Shift+Space", K{49, 6912}},
      {"Control+Option+0", K{29, 0x1800}},
      {"Super+Z", K{6, 0x100}},
      {"Cmd++Y", K{16, 0x100}},
      {"Cmd+Cmd+A", K{0, 0x100}},
      {"Y", std::nullopt},
      {"Cmd+Home", std::nullopt},
      {"Cmd+A+B", std::nullopt},
      {"Cmd+Shift", std::nullopt},
      {"", std::nullopt},
      {"+++", std::nullopt},
      {"Cmd+ +Y", std::nullopt},  // a blank piece names no key
      {"Cmd+\nY", std::nullopt},  // newlines are not trimmed
      {"Cmd+F1", std::nullopt},
      {"Cmd+;", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(HotkeySpec::parse(r.text), r.want) << r.text;
}

TEST(HotkeySpec, KeyNamesAndCodesRoundTrip) {
  for (const char* name : {"A", "M", "Z", "0", "9", "SPACE"}) {
    auto code = HotkeySpec::keyCode(name);
    ASSERT_TRUE(code) << name;
    EXPECT_EQ(HotkeySpec::keyName(*code), name);
  }
  EXPECT_FALSE(HotkeySpec::keyName(200));
}

}  // namespace
}  // namespace qvn
