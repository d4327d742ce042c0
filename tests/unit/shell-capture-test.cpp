// Capture's cleaning and holding, and the bounded reading of a piped text.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/chars.h"
#include "core/shell/capture-input.h"
#include "core/shell/capture.h"

namespace qvn {
namespace {

std::string times(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Capture, CleanTrimsAndCutsOnCharacters) {
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one character, two code points
  struct Row {
    std::string in, out;
  } rows[] = {
      {"  \n\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\n ", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86"},
      {" \n\t ", ""},
      {"\xE3\x80\x80x\xC2\xA0", "x"},  // ideographic space and no-break space are white space
      {times("a", Capture::maxChars), times("a", Capture::maxChars)},
      {times("a", Capture::maxChars - 1) + thumbs + "b", times("a", Capture::maxChars - 1) + thumbs},
  };
  for (const auto& r : rows) EXPECT_EQ(Capture::clean(r.in), r.out) << r.in.substr(0, 20);
  EXPECT_EQ(Text::charCount(Capture::clean(times("\xE5\xAD\x97", Capture::maxChars + 5))), Capture::maxChars);
}

// Texts past the byte bound that no person selects by hand: one letter with
// millions of marks, and characters of 199 bytes each.
const std::string acute = "\xCC\x81";  // U+0301, a combining mark of two bytes

TEST(Capture, CleanCutsOnBytesTooKeepingWholeCharactersWhereOneFits) {
  const std::string one = "a" + times(acute, 3u << 20);  // a single 6 MiB character
  std::string t = Capture::clean(one);
  // Cut inside the one character, at a code point: "a" and as many marks as fit.
  EXPECT_EQ(t.size(), Capture::maxBytes - 1);
  EXPECT_TRUE(t == one.substr(0, t.size()));
  EXPECT_EQ(Text::charCount(t), 1u);

  const std::string heavy = "b" + times(acute, 99);  // one character of 199 bytes
  t = Capture::clean(times(heavy, 30000));           // fewer characters than maxChars, 5.7 MB
  EXPECT_TRUE(t == times(heavy, Capture::maxBytes / heavy.size())) << t.size();
  // The bound leaves the longest characters of real text alone: 60,000
  // family emoji with skin tones (41 bytes each) stay whole.
  const std::string family =
      "\xF0\x9F\x91\xA8\xF0\x9F\x8F\xBB\xE2\x80\x8D\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBB\xE2\x80\x8D"
      "\xF0\x9F\x91\xA7\xF0\x9F\x8F\xBB\xE2\x80\x8D\xF0\x9F\x91\xA6\xF0\x9F\x8F\xBB";
  ASSERT_EQ(Text::charCount(family), 1u);
  EXPECT_TRUE(Capture::clean(times(family, Capture::maxChars + 1)) == times(family, Capture::maxChars));
}

TEST(Capture, ReceiveKeepsTheNewestTextAndTakeClearsIt) {
  std::vector<std::size_t> told;
  Capture c([&](std::size_t n) { told.push_back(n); });
  c.receive(" \n ");
  EXPECT_TRUE(told.empty());
  EXPECT_FALSE(c.take());
  c.receive(" first ");
  c.receive("\xE5\xAD\x97\xE5\xAD\x97\n");
  c.receive("\t");
  EXPECT_EQ(told, (std::vector<std::size_t>{5, 2}));
  EXPECT_EQ(c.take(), std::optional<std::string>("\xE5\xAD\x97\xE5\xAD\x97"));
  EXPECT_FALSE(c.take());
}

// A writer on one end of a socket pair, counting what the reader accepted
// before it let go.
struct Feed {
  int fds[2];
  std::atomic<std::size_t> written{0};
  std::thread writer;

  explicit Feed(std::function<std::string(std::size_t)> next, std::size_t total) {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    writer = std::thread([this, next, total] {
      std::size_t sent = 0;
      while (sent < total) {
        std::string piece = next(sent);
        ssize_t n = send(fds[1], piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
        written = sent;
        if (static_cast<std::size_t>(n) < piece.size()) continue;
      }
      close(fds[1]);
    });
  }
  std::string read() {
    std::string t = CaptureInput::read(fds[0]);
    close(fds[0]);
    writer.join();
    return t;
  }
};

TEST(CaptureInput, ReadsLikeCleanAcrossSplitCharacters) {
  const std::string text = "  \n" + times("\xE5\xAD\x97\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 10) + "\n\t";
  // One byte per write: every multi-byte character is cut across reads.
  Feed f([&](std::size_t at) { return text.substr(at, 1); }, text.size());
  EXPECT_EQ(f.read(), Capture::clean(text));
}

TEST(CaptureInput, InvalidBytesAreRepairedAndBlankInputIsEmpty) {
  Feed bad(
      [](std::size_t) {
        return std::string(
            "a\xE3\x81"
            "b");
      },
      4);
  EXPECT_EQ(bad.read(),
            "a\xEF\xBF\xBD"
            "b");
  Feed blank([](std::size_t) { return std::string(" \n\t "); }, 4);
  EXPECT_EQ(blank.read(), "");
}

TEST(CaptureInput, AHugeInputIsReadOnlyAsFarAsNeeded) {
  const std::size_t hundredMB = 100u << 20;
  const std::string block = times("\xE5\xAD\x97", 4096);
  Feed f([&](std::size_t) { return block; }, hundredMB);
  std::string t = f.read();
  EXPECT_EQ(Text::charCount(t), Capture::maxChars);
  // Cleaned text of about 180 kB; what was read beyond it is a few chunks
  // and the socket's buffers, far from the whole input.
  EXPECT_LT(f.written.load(), std::size_t{4} << 20);
}

// Reading stops soon after the byte bound whatever the shape of the input,
// and the text is the one Capture::clean gives for the whole input; the
// reader's work is bounded by what it accepted from the writer.
TEST(CaptureInput, ALongCharacterIsCutAtTheByteBoundAndReadOnlyThatFar) {
  const std::size_t total = 16u << 20;
  const std::string heavy = "b" + times(acute, 99);
  struct Row {
    const char* name;
    std::string head, unit;
  } rows[] = {
      {"one character of 16 MB", "a", acute},
      {"characters of 199 bytes", "", heavy},
  };
  for (const auto& r : rows) {
    const std::string block = times(r.unit, (64u << 10) / r.unit.size());
    Feed f([&](std::size_t at) { return at == 0 ? r.head + block : block; }, total);
    const std::string t = f.read();
    std::string whole = r.head;
    while (whole.size() < Capture::maxBytes + (1u << 20)) whole += block;
    EXPECT_TRUE(t == Capture::clean(whole)) << r.name << ": " << t.size() << " bytes";
    EXPECT_LE(t.size(), Capture::maxBytes) << r.name;
    EXPECT_LT(f.written.load(), Capture::maxBytes + (2u << 20)) << r.name;
  }
}

TEST(CaptureInput, WhiteSpaceBeyondTheCutIsReadToDecideTheEnd) {
  const std::string head = times("\xE5\xAD\x97", Capture::maxChars - 1) + " ";
  const std::string spaces(1 << 20, ' ');
  // The cut text ends in a blank: kept when more text follows the blanks,
  // trimmed when only blanks follow.
  for (bool tail : {true, false}) {
    const std::string all = head + spaces + (tail ? "x" : "");
    Feed f([&](std::size_t at) { return all.substr(at, 65536); }, all.size());
    EXPECT_EQ(f.read(), Capture::clean(all)) << tail;
  }
}

}  // namespace
}  // namespace qvn
