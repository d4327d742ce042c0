#include <gtest/gtest.h>

#include "base/hex.h"
#include "base/text.h"

namespace qvn {
namespace {

TEST(RepairUtf8, ReplacesEachIllFormedPartOnce) {
  const std::string R = "\xEF\xBF\xBD";
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"答え", "答え"},
      {"", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is a character
      {"a\x80"
       "b",
       "a" + R + "b"},         // lone continuation byte
      {"a\xE3\x81", "a" + R},  // cut off at the end
      {"\xE3\x81"
       "a",
       R + "a"},                                     // cut off before ASCII
      {"\xE3\x81\xE3\x81\x82", R + "\xE3\x81\x82"},  // cut off before a whole character
      {"\xC0\xAF", R + R},                           // overlong lead bytes are never valid
      {"\xE0\x80\xAF", R + R + R},                   // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},                   // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},           // beyond U+10FFFF
      {"\xFF\xFE", R + R},                           // never in UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // a four-byte character
      {"\xF0\x9F\x98", R},                           // a four-byte character cut short
  };
  for (const auto& r : rows) EXPECT_EQ(Text::repairUtf8(r.in), r.out) << r.in;
}

TEST(Trim, DropsUnicodeSpaceAndLineBreaksAtBothEnds) {
  EXPECT_EQ(Text::trim(" \t\r\n sk-abc \n"), "sk-abc");
  EXPECT_EQ(Text::trim("\u3000鍵\u00A0"), "鍵");
  EXPECT_EQ(Text::trim("a b"), "a b");
  EXPECT_EQ(Text::trim(" \n "), "");
  EXPECT_EQ(Text::trim(""), "");
  // Every Unicode white-space character, the vertical tab and NEL included.
  EXPECT_EQ(Text::trim("\v\f\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205Fx\u3000\v"), "x");
  // A zero-width space is no white space; invalid bytes stop the trim.
  EXPECT_EQ(Text::trim("\u200Bx"), "\u200Bx");
  EXPECT_EQ(Text::trim(" \xFF "), "\xFF");
  EXPECT_EQ(Text::trim("\xE3\x80 "), "\xE3\x80");
}

TEST(Trim, HorizontalSpaceOnly) {
  EXPECT_EQ(Text::trimHorizontal("\t \u00A0\u3000Example.COM\u2009 "), "Example.COM");
  EXPECT_EQ(Text::trimHorizontal("\nx\r"), "\nx\r");  // line breaks are no horizontal space
  EXPECT_EQ(Text::trimHorizontal("\u2028x"), "\u2028x");
}

TEST(Trim, BlanksOnly) {
  EXPECT_EQ(Text::trimBlanks(" \t ctrl \t"), "ctrl");
  EXPECT_EQ(Text::trimBlanks("\nx\n"), "\nx\n");
  EXPECT_EQ(Text::trimBlanks(" \t "), "");
}

TEST(AsciiCase, LettersOnlyWhateverTheBytes) {
  EXPECT_EQ(Text::asciiLower("HTTPS+Ab-Z"), "https+ab-z");
  EXPECT_EQ(Text::asciiUpper("ctrl+shift+y"), "CTRL+SHIFT+Y");
  EXPECT_EQ(Text::asciiLower("\xC3\x84Ä"), "\xC3\x84Ä");  // non-ASCII is left alone
  EXPECT_EQ(Text::asciiUpper("ß"), "ß");
  EXPECT_TRUE(Text::equalsIgnoringAsciiCase("ETag", "etag"));
  EXPECT_FALSE(Text::equalsIgnoringAsciiCase("ETag", "etags"));
  EXPECT_FALSE(Text::equalsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));
}

TEST(UnicodeCase, LowerOfAnyScriptAndRepairedBytes) {
  EXPECT_EQ(Text::lower("ÄBC.Example"), "äbc.example");
  EXPECT_EQ(Text::lower("İ"), "i\u0307");  // root locale: no Turkish rule
  EXPECT_EQ(Text::lower("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(Hex, PercentDecodeKeepsWhatIsNoEscape) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"a%2Fb", "a/b"}, {"%e3%81%82", "あ"},           {"%", "%"}, {"%4", "%4"}, {"%4G", "%4G"}, {"100%", "100%"},
      {"%%41", "%A"},   {"%00", std::string(1, '\0')}, {"+", "+"}, {"%41", "A"},
  };
  for (const auto& r : rows) EXPECT_EQ(Hex::percentDecode(r.in), r.out) << r.in;
}

TEST(Hex, EncodesAndReadsDigits) {
  EXPECT_EQ(Hex::lower(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(Hex::lower(""), "");
  std::string out = "a";
  Hex::appendPercent(out, 0x2F);
  Hex::appendPercent(out, 0xE3);
  EXPECT_EQ(out, "a%2F%E3");
  const std::string digits = "0123456789abcdefABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(Hex::digit(digits[i]), i < 16 ? int(i) : int(i) - 6) << digits[i];
  for (char c : std::string("gG/:@`\0 ", 8)) EXPECT_EQ(Hex::digit(c), -1) << int(c);
}

}  // namespace
}  // namespace qvn

namespace qvn {

TEST(TextValidUtf8, AdmitsNulAndRefusesBrokenSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},          {std::string("a\0b\0", 4), true},    {std::string("\0", 1), true}, {"日本語😀", true},
      {"\xE3\x81", false}, {std::string("ok\0\xff", 4), false}, {"\xC0\x80", false},          {"\xED\xA0\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::validUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

}  // namespace qvn
