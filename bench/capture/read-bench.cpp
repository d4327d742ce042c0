// Reads 100 MB piped inputs the way `quorvani --capture` reads its standard
// input, and, as the reference, reads the same number of bytes from the same
// kind of pipe without looking at them. Prints seconds, the bytes the reader
// took from the pipe and the ratio.
//   cmake --build build --target qvn-bench-capture-read && build/bench/capture/qvn-bench-capture-read [MB]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/chars.h"
#include "core/shell/capture-input.h"

using Clock = std::chrono::steady_clock;

namespace {

// A child writes `total` bytes made of `unit` (after `head`) into a pipe and
// counts what it got rid of; the parent reads with `reader`.
struct Run {
  double seconds;
  std::size_t taken;
  std::string text;
};

Run feed(const std::string& head, const std::string& unit, std::size_t total,
         const std::function<std::string(int)>& reader) {
  int fds[2], counted[2];
  if (pipe(fds) != 0 || pipe(counted) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    close(counted[0]);
    std::signal(SIGPIPE, SIG_IGN);
    std::string block;
    while (block.size() < (1u << 20)) block += unit;
    std::size_t sent = 0;
    bool open = write(fds[1], head.data(), head.size()) == static_cast<ssize_t>(head.size());
    sent += head.size();
    while (open && sent < total) {
      ssize_t n = write(fds[1], block.data(), std::min(block.size(), total - sent));
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (write(counted[1], &sent, sizeof sent) != sizeof sent) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  close(counted[1]);
  auto t0 = Clock::now();
  std::string text = reader(fds[0]);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  close(fds[0]);
  std::size_t sent = 0;
  if (read(counted[0], &sent, sizeof sent) != sizeof sent) sent = 0;
  close(counted[0]);
  waitpid(child, nullptr, 0);
  return {s, sent, std::move(text)};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t total = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) << 20;
  struct Case {
    const char* name;
    std::string head, unit;
  } cases[] = {
      {"one character: 'a' and combining marks", "a", "\xCC\x81"},
      {"Japanese text", "", "\xE5\xAD\x97"},
      {"characters of 199 bytes", "",
       "b" +
           [] {
             std::string m;
             for (int i = 0; i < 99; ++i) m += "\xCC\x81";
             return m;
           }()},
  };
  for (const auto& c : cases) {
    Run ours = feed(c.head, c.unit, total, [](int fd) { return qvn::CaptureInput::read(fd); });
    // Reference: the same number of bytes read from a pipe and dropped.
    const std::size_t want = ours.taken;
    Run plain = feed(c.head, c.unit, total, [want](int fd) {
      char buf[65536];
      std::size_t got = 0;
      while (got < want) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      return std::string();
    });
    std::printf(
        "%-40s %7.3f s  took %9zu of %zu bytes  kept %8zu bytes, %zu characters  plain read %7.3f s  ratio %.1f\n",
        c.name, ours.seconds, ours.taken, total, ours.text.size(), qvn::Text::charCount(ours.text), plain.seconds,
        plain.seconds > 0 ? ours.seconds / plain.seconds : 0.0);
  }
}
