/*
 * Looks a host up and tries its addresses one after another until a TCP connection succeeds,
 * closing each socket at once without sending any data.
 */
#include "core/shell/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qvn::Net {
namespace {

bool tryAddress(const addrinfo* ai, int timeoutMs) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return false;
  bool ok = false;
  int flags = fcntl(fd, F_GETFL, 0);
  // Non-blocking mode makes connect return at once with EINPROGRESS, so the wait is bounded by
  // poll and not by the system's own connect time-out.
  if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int n;
      do {
        n = poll(&p, 1, timeoutMs);
      } while (n < 0 && errno == EINTR);
      if (n > 0) {
        // A refused connection also wakes poll, so only SO_ERROR tells the outcome: 0 means
        // connected.
        int err = 0;
        socklen_t len = sizeof err;
        ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
  }
  close(fd);
  return ok;
}

}  // namespace

bool reachable(const std::string& host, int port, double timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list) {
    if (list) freeaddrinfo(list);
    return false;
  }
  // Poll takes a negative time-out as endless, so zero and below become 0; 2.5 seconds become
  // 2500.
  int timeoutMs = timeout > 0 ? static_cast<int>(timeout * 1000) : 0;
  bool ok = false;
  // Three silent addresses with a time-out of 5 seconds can take 15 in all.
  for (const addrinfo* ai = list; ai && !ok; ai = ai->ai_next) ok = tryAddress(ai, timeoutMs);
  freeaddrinfo(list);
  return ok;
}

}  // namespace qvn::Net
