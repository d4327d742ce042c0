#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/bridge/beside.h"
#include "core/bridge/sealed-text.h"

namespace qvn {
namespace {

using nlohmann::json;

int memfdWith(const std::string& text, int seals) {
  int fd = memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (seals) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
  }
  return fd;
}

}  // namespace

TEST(SealedText, RoundTripsAndTheSenderCanNoLongerChangeIt) {
  for (const std::string& text : {std::string(), std::string("あ\0b", 5), std::string(3 << 20, 'x')}) {
    SealedText::Writer w;
    ASSERT_TRUE(w.append(text.substr(0, text.size() / 2)));
    ASSERT_TRUE(w.append(text.substr(text.size() / 2)));
    int fd = w.seal();
    ASSERT_GE(fd, 0);
    int kept = dup(fd);
    auto view = SealedText::View::open(fd);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->text(), text);
    EXPECT_LT(write(kept, "y", 1), 0);
    EXPECT_NE(ftruncate(kept, text.empty() ? 1 : 0), 0);
    close(kept);
  }
}

TEST(SealedText, RefusesAFileItsSenderCouldStillChange) {
  EXPECT_FALSE(SealedText::View::open(memfdWith("abc", 0)));
  EXPECT_FALSE(SealedText::View::open(memfdWith("abc", F_SEAL_WRITE | F_SEAL_GROW)));
  EXPECT_FALSE(SealedText::View::open(memfdWith("abc", F_SEAL_SHRINK | F_SEAL_GROW)));
  EXPECT_TRUE(SealedText::View::open(memfdWith("abc", F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK)));
  FILE* plain = std::tmpfile();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(SealedText::View::open(dup(fileno(plain))));
  std::fclose(plain);
  EXPECT_FALSE(SealedText::View::open(-1));
}

TEST(Beside, PutsTextsInTheArgumentsAndLendsTheBorrowedOne) {
  const std::string side = "nonce-1{\"format\":1}";
  json args = {{"role", "target"}};
  auto merged = Beside::merge(args, side, {{"nonce", 0, 7}, {"body", 7, 12}}, "body");
  ASSERT_TRUE(merged);
  EXPECT_EQ(args, (json{{"role", "target"}, {"nonce", "nonce-1"}, {"body", ""}}));
  ASSERT_TRUE(merged->borrowed);
  EXPECT_EQ(*merged->borrowed, "{\"format\":1}");
  EXPECT_EQ(merged->borrowed->data(), side.data() + 7);

  // U+0000 is text: JSON carries it, and so does the side file.
  const std::string nul("a\0b", 3);
  json withNul = json::object();
  ASSERT_TRUE(Beside::merge(withNul, nul, {{"text", 0, 3}}, nullptr));
  EXPECT_EQ(withNul["text"], nul);

  json plain = json::object();
  merged = Beside::merge(plain, side, {{"body", 7, 12}}, nullptr);
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->borrowed);
  EXPECT_EQ(plain, (json{{"body", "{\"format\":1}"}}));
}

TEST(Beside, RefusesPartsThatDoNotFitAndChangesNothing) {
  const std::string side = "abcdef\xff";
  struct Case {
    const char* label;
    std::vector<Beside::Part> parts;
  };
  const Case cases[] = {
      {"past the end", {{"a", 4, 3}, {"b", 5, 4}}}, {"offset overflows", {{"a", 2, ~0ull - 1}}},
      {"length overflows", {{"a", ~0ull - 1, 4}}},  {"already in the envelope", {{"role", 0, 2}}},
      {"named twice", {{"a", 0, 2}, {"a", 2, 2}}},  {"not UTF-8", {{"a", 0, 2}, {"b", 5, 2}}},
  };
  for (const auto& c : cases) {
    json args = {{"role", "x"}};
    EXPECT_FALSE(Beside::merge(args, side, c.parts, nullptr)) << c.label;
    EXPECT_EQ(args, (json{{"role", "x"}})) << c.label;
  }
  json notObject = json::array();
  EXPECT_FALSE(Beside::merge(notObject, side, {{"a", 0, 1}}, nullptr));
}

}  // namespace qvn
