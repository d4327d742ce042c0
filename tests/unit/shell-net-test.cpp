// The reachability probe against real loopback sockets: a listener, a closed
// port, and a listener whose accept queue is full, so it never answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "core/shell/net.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;

int listener(int backlog, int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(listen(fd, backlog), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Connects clients that are never accepted until one no longer completes:
// from then on the listener drops new connection attempts.
std::vector<int> fillQueue(int port) {
  std::vector<int> clients;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  for (int i = 0; i < 64; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    clients.push_back(c);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
    pollfd p{c, POLLOUT, 0};
    if (poll(&p, 1, 300) == 0) break;  // this one hangs: the queue is full
  }
  return clients;
}

double secondsOf(const std::function<bool()>& f, bool* result) {
  auto t0 = Clock::now();
  *result = f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

TEST(NetReachable, ListenerIsReachableAtOnce) {
  int port = 0;
  int fd = listener(8, &port);
  bool ok = false;
  double s = secondsOf([&] { return Net::reachable("127.0.0.1", port, 2.5); }, &ok);
  EXPECT_TRUE(ok);
  EXPECT_LT(s, 0.5);
  close(fd);
}

TEST(NetReachable, ClosedPortIsRefusedAtOnce) {
  int port = 0;
  close(listener(1, &port));
  bool ok = true;
  double s = secondsOf([&] { return Net::reachable("127.0.0.1", port, 2.5); }, &ok);
  EXPECT_FALSE(ok);
  EXPECT_LT(s, 0.5);
}

TEST(NetReachable, HostThatNeverAnswersGivesUpAfterTheTimeOut) {
  int port = 0;
  int fd = listener(0, &port);
  auto clients = fillQueue(port);
  bool ok = true;
  double s = secondsOf([&] { return Net::reachable("127.0.0.1", port, 0.8); }, &ok);
  EXPECT_FALSE(ok);
  EXPECT_GE(s, 0.75);
  EXPECT_LT(s, 1.6);
  for (int c : clients) close(c);
  close(fd);
}

TEST(NetReachable, UnknownHostAndBadNamesAreUnreachable) {
  bool ok = true;
  for (const char* host : {"", "host.invalid", "127.0.0.1 extra"}) {
    double s = secondsOf([&] { return Net::reachable(host, 80, 0.5); }, &ok);
    EXPECT_FALSE(ok) << host;
    EXPECT_LT(s, 5.0) << host;
  }
}

}  // namespace
}  // namespace qvn
