/*
 * Runs a SOCKS5 proxy on the loopback interface that checks each target against the site rules
 * before connecting. The accept thread queues each client and wakes or starts a `work` thread,
 * which takes it through `serve`: handshake, check of the name, resolving, check of the addresses,
 * connecting, then `relay` until both directions end. Threads share one State; its mutex guards
 * the queue, the set of open sockets and the stop flag. Destruction sets that flag and shuts the
 * sockets down, which wakes threads blocked on them.
 */
#include "core/agent/site-proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "base/ids.h"
#include "core/agent/site-connect.h"
#include "core/agent/socks5.h"

namespace qvn {

// Held by shared_ptr in the proxy and in its threads, since the detached connection threads may
// outlive the SiteProxy.
struct SiteProxy::State {
  Settings settings;
  std::string user = "qvn";
  std::string secret;
  int listenFd = -1;
  int port = 0;
  std::thread acceptor;
  std::mutex mutex;
  bool stopping = false;
  std::set<int> open;  // every socket of a live connection, to be shut down at the end
  // Accepted connections waiting for a thread, and the threads waiting for one.
  std::deque<int> queue;
  std::size_t waiting = 0;
  std::condition_variable wake;

  // Once `stopping` is set the destructor has already gone through `open`, so a socket added later
  // would miss its shutdown; on false the caller still owns `fd` and closes it.
  bool track(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return false;
    open.insert(fd);
    return true;
  }
  // Erased before it is closed: the kernel may give the number out again at once, and the
  // destructor could then shut down an unrelated socket.
  void release(int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open.erase(fd);
    }
    ::close(fd);
  }
};

namespace {

constexpr int kHandshakeMs = 10000;
constexpr int kConnectMs = 15000;
constexpr int kNextAddressMs = 250;

// A send may take only part, so it loops over the rest; MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE. Zero bytes give true.
bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// True also on a hang-up or error, which the caller's next `recv` then reports.
bool waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// The addresses a name resolves to, as sockets addresses and as text.
struct Resolved {
  std::vector<sockaddr_storage> addresses;
  std::vector<std::string> texts;
};

// Entry i of both vectors is the same address. A failed lookup gives empty vectors, which `serve`
// answers as unreachable.
Resolved resolve(const std::string& host, std::uint16_t port) {
  Resolved out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
      v4->sin_port = htons(port);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
      v6->sin6_port = htons(port);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    out.addresses.push_back(s);
    out.texts.emplace_back(text);
  }
  ::freeaddrinfo(list);
  return out;
}

// Connects to one of the checked addresses, in their order; when one has not
// answered within a quarter second the next is tried beside it, as GIO's own
// client does, so an address family that is broken here costs no more than
// that. -1 when none connects within the time-out.
int connectAny(const std::vector<sockaddr_storage>& addresses) {
  std::vector<pollfd> pending;
  std::size_t next = 0;
  // Starts one connect and leaves its socket in `pending`; an address that fails at once is
  // skipped for the next.
  auto startNext = [&] {
    while (next < addresses.size()) {
      const auto& a = addresses[next++];
      int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      socklen_t len = a.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0 || errno == EINPROGRESS) {
        pending.push_back({fd, POLLOUT, 0});
        return;
      }
      ::close(fd);
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMs);
  int winner = -1;
  startNext();
  while (!pending.empty() && winner < 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Three silent addresses are started at about 0, 250 and 500 ms; with none left to start, the
    // wait covers what remains of the 15000 ms.
    int wait = next < addresses.size() ? std::min<int>(kNextAddressMs, int(left.count())) : int(left.count());
    int r = ::poll(pending.data(), pending.size(), wait);
    if (r < 0 && errno != EINTR) break;
    if (r == 0) {
      startNext();
      continue;
    }
    for (auto it = pending.begin(); it != pending.end();) {
      if (!it->revents) {
        ++it;
        continue;
      }
      int err = 0;
      socklen_t errLen = sizeof err;
      // A non-blocking connect becomes ready on failure too; SO_ERROR being 0 is what tells
      // success.
      if (::getsockopt(it->fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0) {
        winner = it->fd;
        it = pending.erase(it);
        break;
      }
      ::close(it->fd);
      it = pending.erase(it);
    }
    // With no attempt left running there is nothing to wait for, so the next address starts at
    // once.
    if (winner < 0 && pending.empty()) startNext();
  }
  for (const auto& p : pending) ::close(p.fd);
  if (winner >= 0) {
    int one = 1;
    ::setsockopt(winner, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return winner;
}

// Copies both directions on one thread until both have ended; an error on
// either side ends both. A side's end of data is passed on as a half close.
void relay(int client, int server) {
  struct Way {
    int from, to;
    std::size_t len = 0, off = 0;
    bool ended = false;
    char buf[64 * 1024];
  };
  auto ways = std::make_unique<Way[]>(2);
  ways[0].from = client, ways[0].to = server;
  ways[1].from = server, ways[1].to = client;
  for (int fd : {client, server}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Sends what is buffered; false on an error.
  auto flush = [](Way& w) {
    while (w.off < w.len) {
      ssize_t n = ::send(w.to, w.buf + w.off, w.len - w.off, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      w.off += std::size_t(n);
    }
    w.len = w.off = 0;
    return true;
  };
  for (;;) {
    pollfd fds[2] = {{client, 0, 0}, {server, 0, 0}};
    auto slot = [&](int fd) -> pollfd& { return fd == client ? fds[0] : fds[1]; };
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      Way& w = ways[i];
      // A direction with unsent bytes asks only for POLLOUT and reads nothing more until its
      // buffer is empty. A slow receiver thus holds back its sender, with at most 64 KiB kept each
      // way.
      if (w.len > 0) slot(w.to).events |= POLLOUT, any = true;
      else if (!w.ended) slot(w.from).events |= POLLIN, any = true;
    }
    if (!any) return;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      Way& w = ways[i];
      if (w.len > 0) {
        if (slot(w.to).revents && !flush(w)) return;
        continue;
      }
      // Readiness may belong to the other direction, which shares the descriptor's slot; `recv`
      // then gives EAGAIN and is passed over.
      if (w.ended || !slot(w.from).revents) continue;
      ssize_t n = ::recv(w.from, w.buf, sizeof w.buf, 0);
      if (n > 0) {
        w.len = std::size_t(n);
        if (!flush(w)) return;
      } else if (n == 0) {
        // Reached only with an empty buffer, so the half close follows the last byte.
        w.ended = true;
        ::shutdown(w.to, SHUT_WR);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return;
      }
    }
  }
}

// One write, so that lines of connections refused at once do not mix.
void refusedLine(const std::string& host, const std::string& problem) {
  std::string line = "[qvn] site-connection-refused " + problem.substr(0, problem.find(':')) + " " + host + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// Owns `client` from here: each way out releases it, and the server socket too once it is tracked.
void serve(std::shared_ptr<SiteProxy::State> state, int client) {
  Socks5::Handshake handshake(state->user, state->secret);
  std::optional<Socks5::Target> target;
  std::string early;  // bytes the client sent after its request
  char buf[600];
  while (!target) {
    if (!waitFor(client, POLLIN, kHandshakeMs)) return state->release(client);
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return state->release(client);
    auto step = handshake.feed(std::string_view(buf, std::size_t(n)));
    if (!step.send.empty() && !sendAll(client, step.send.data(), step.send.size())) return state->release(client);
    if (step.failed) return state->release(client);
    target = std::move(step.target);
    early = std::move(step.rest);
  }
  auto answer = [&](Socks5::Reply code) {
    std::string r = Socks5::reply(code);
    return sendAll(client, r.data(), r.size());
  };
  const auto& settings = state->settings;
  if (auto problem = SiteConnect::targetProblem(*target, settings.allowLoopback, settings.blocklist)) {
    refusedLine(target->host, *problem);
    answer(Socks5::Reply::notAllowed);
    return state->release(client);
  }
  Resolved resolved = resolve(target->host, target->port);
  if (resolved.addresses.empty()) {
    answer(Socks5::Reply::hostUnreachable);
    return state->release(client);
  }
  // Every address must pass, then only these are connected to.
  if (auto problem = SiteConnect::addressesProblem(resolved.texts, settings.allowLoopback)) {
    refusedLine(target->host, *problem);
    answer(Socks5::Reply::notAllowed);
    return state->release(client);
  }
  int server = connectAny(resolved.addresses);
  if (server < 0) {
    answer(Socks5::Reply::refused);
    return state->release(client);
  }
  // The proxy may have begun to stop while this thread was resolving or connecting.
  if (!state->track(server)) {
    ::close(server);
    return state->release(client);
  }
  // Bytes that came along with the request go out before `relay` starts, which reads only from the
  // sockets and would lose them.
  if (!answer(Socks5::Reply::succeeded) || !sendAll(server, early.data(), early.size())) {
    state->release(server);
    return state->release(client);
  }
  relay(client, server);
  state->release(server);
  state->release(client);
}

// Connection threads are kept for a while and reused: a new one is made only
// when every kept thread is busy.
void work(std::shared_ptr<SiteProxy::State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    // The queue is looked at before `stopping`, so clients still queued at the end are run through
    // `serve` and their descriptors released.
    if (!state->queue.empty()) {
      int fd = state->queue.front();
      state->queue.pop_front();
      lock.unlock();
      serve(state, fd);
      lock.lock();
      continue;
    }
    if (state->stopping) return;
    ++state->waiting;
    bool got =
        state->wake.wait_for(lock, std::chrono::seconds(30), [&] { return !state->queue.empty() || state->stopping; });
    --state->waiting;
    if (!got) return;
  }
}

void acceptLoop(std::shared_ptr<SiteProxy::State> state) {
  for (;;) {
    int fd = ::accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      {
        // The destructor's shutdown of the listening socket makes accept4 fail; the flag tells
        // that from a passing error.
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->stopping) return;
      }
      // Out of descriptors or memory: wait a little rather than spin.
      ::poll(nullptr, 0, 50);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->stopping) {
      ::close(fd);
      return;
    }
    state->open.insert(fd);
    state->queue.push_back(fd);
    // A notified thread still counts as waiting until it runs, so the queue's length is compared:
    // one waiting thread and two queued clients start another thread.
    if (state->waiting >= state->queue.size()) {
      state->wake.notify_one();
      continue;
    }
    try {
      std::thread(work, state).detach();
    } catch (const std::system_error&) {
      // No new thread: a kept one takes it when it is free.
    }
  }
}

}  // namespace

// Gives the running proxy or an error number. Binding to port 0 lets the kernel choose a free one,
// which getsockname reads back.
std::variant<std::unique_ptr<SiteProxy>, int> SiteProxy::start(Settings settings) {
  auto state = std::make_shared<State>();
  state->settings = std::move(settings);
  state->secret = Ids::randomHex(16);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  state->listenFd = fd;
  state->port = ntohs(a.sin_port);
  try {
    state->acceptor = std::thread(acceptLoop, state);
  } catch (const std::system_error& e) {
    ::close(fd);
    return e.code().value();
  }
  return std::unique_ptr<SiteProxy>(new SiteProxy(std::move(state)));
}

SiteProxy::SiteProxy(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The flag goes up before the listening socket is shut down, so the accept loop finds it set when
// accept4 fails. That socket is closed only after the join, so its number cannot be reused under
// accept4. Connection threads are not waited for.
SiteProxy::~SiteProxy() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    for (int fd : state_->open) ::shutdown(fd, SHUT_RDWR);
  }
  state_->wake.notify_all();
  ::shutdown(state_->listenFd, SHUT_RDWR);
  state_->acceptor.join();
  ::close(state_->listenFd);
}

std::string SiteProxy::uri() const {
  return "socks5://" + state_->user + ":" + state_->secret + "@127.0.0.1:" + std::to_string(state_->port);
}

int SiteProxy::port() const { return state_->port; }

}  // namespace qvn
