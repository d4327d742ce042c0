// A one-thread HTTP/1.1 server on 127.0.0.1 that records each request and
// answers with whatever the test returns (an empty answer: never reply).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvn::test {

// Headers keep their order of arrival, their spelling and any repeats.
struct Recorded {
  std::string requestLine;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Connections are served one after another, with one request each. A test takes the address from
// origin(), lets its client run and then looks at requests().
class HttpRecorder {
 public:
  using Respond = std::function<std::string(const Recorded&)>;

  explicit HttpRecorder(Respond respond) : respond_(std::move(respond)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one; getsockname then reads it back for port_.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpRecorder() {
    // Must come before the join, or serve() would never leave its loop. The listener is closed
    // once the thread has ended.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Recorded> requests() {
    // The copy is made under the lock, so a test can look while the server is still adding
    // requests.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Polls in steps of 20 ms so that stop_ is noticed even when no data comes; false means that the
  // server is stopping.
  bool waitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void serve() {
    while (waitReadable(listener_)) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      handle(fd);
      ::close(fd);
    }
  }

  void handle(int fd) {
    std::string data;
    char buf[65536];
    std::size_t headEnd;
    // The head may arrive in several pieces, and the last piece may already contain part of the
    // body.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!waitReadable(fd)) return;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    Recorded r;
    std::size_t pos = data.find("\r\n");
    r.requestLine = data.substr(0, pos);
    std::size_t length = 0;
    // For "GET / HTTP/1.1" and "Host: a", the first line ends at 14, so pos starts at 16; the
    // header ends at 23, which is headEnd, and pos moves to 25 and ends the loop.
    for (pos += 2; pos < headEnd;) {
      const std::size_t eol = data.find("\r\n", pos);
      const std::string line = data.substr(pos, eol - pos);
      const std::size_t colon = line.find(':');
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
      if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0) length = std::stoul(value);
      pos = eol + 2;
    }
    r.body = data.substr(headEnd + 4);
    while (r.body.size() < length) {
      if (!waitReadable(fd)) return;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // A client that closes early is still recorded, with the part of the body that came.
      if (n <= 0) break;
      r.body.append(buf, static_cast<std::size_t>(n));
    }
    {
      // Recorded before the answer goes out, so a client that has its reply can count on finding
      // its request. The lock is released before respond_ runs.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(r);
    }
    const std::string reply = respond_(r);
    if (reply.empty()) {
      // Holds the connection open, discarding input, until the client closes or the server stops;
      // closing at once would look like a failure instead of silence.
      while (waitReadable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
      }
      return;
    }
    for (std::size_t sent = 0; sent < reply.size();) {
      // MSG_NOSIGNAL turns a vanished client into an error return, where SIGPIPE would end the
      // test program.
      const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  Respond respond_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Recorded> requests_;
};

// Each extra header must end in "\r\n" itself, since the blank line follows directly.
inline std::string httpReply(int status, const std::string& body, const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

}  // namespace qvn::test
