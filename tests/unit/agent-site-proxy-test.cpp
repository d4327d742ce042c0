#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/agent/site-connect.h"
#include "core/agent/site-proxy.h"
#include "core/agent/socks5.h"

namespace qvn {
namespace {

using Socks5::Handshake;
using Socks5::Target;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

const std::string kGreeting = bytes({5, 2, 0, 2});  // what GIO offers: none, user and password
std::string auth(const std::string& user, const std::string& pass) {
  return bytes({1, int(user.size())}) + user + char(pass.size()) + pass;
}
std::string connectName(const std::string& name, int port) {
  return bytes({5, 1, 0, 3, int(name.size())}) + name + char(port >> 8) + char(port & 0xFF);
}

TEST(Socks5Handshake, UserAndSecretThenConnect) {
  // Whole at once, and one byte at a time: the same steps.
  std::string all = kGreeting + auth("qvn", "s3cret") + connectName("example.org", 443);
  Handshake whole("qvn", "s3cret");
  auto step = whole.feed(all + "GET /");
  EXPECT_EQ(step.rest, "GET /");
  EXPECT_EQ(step.send, bytes({5, 2, 1, 0}));
  ASSERT_TRUE(step.target);
  EXPECT_EQ(step.target->host, "example.org");
  EXPECT_EQ(step.target->port, 443);
  EXPECT_FALSE(step.target->isAddress);

  Handshake bytewise("qvn", "s3cret");
  std::string sent;
  std::optional<Target> target;
  for (char c : all) {
    auto s = bytewise.feed(std::string_view(&c, 1));
    EXPECT_FALSE(s.failed);
    sent += s.send;
    if (s.target) target = s.target;
  }
  EXPECT_EQ(sent, bytes({5, 2, 1, 0}));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->host, "example.org");
}

TEST(Socks5Handshake, AddressRequestsAreText) {
  struct Case {
    std::string request;
    std::string host;
  } cases[] = {
      {bytes({5, 1, 0, 1, 10, 9, 0, 2, 0x01, 0xBB}), "10.9.0.2"},
      {bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1, 0x01, 0xBB}), "::ffff:127.0.0.1"},
      {bytes({5, 1, 0, 4, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0xBB}), "fe80::1"},
  };
  for (const auto& c : cases) {
    Handshake h("u", "p");
    auto step = h.feed(kGreeting + auth("u", "p") + c.request);
    ASSERT_TRUE(step.target) << c.host;
    EXPECT_EQ(step.target->host, c.host);
    EXPECT_EQ(step.target->port, 443);
    EXPECT_TRUE(step.target->isAddress);
  }
}

TEST(Socks5Handshake, RefusalsEndTheHandshake) {
  struct Case {
    const char* what;
    std::string input;
    std::string answer;
  } cases[] = {
      {"no user and password offered", bytes({5, 1, 0}), bytes({5, 0xFF})},
      {"SOCKS4", bytes({4, 1, 0, 80, 127, 0, 0, 1, 0}), ""},
      {"wrong secret", kGreeting + auth("qvn", "s3creT"), bytes({5, 2, 1, 1})},
      {"longer secret", kGreeting + auth("qvn", "s3cret!"), bytes({5, 2, 1, 1})},
      {"empty user and secret", kGreeting + auth("", ""), bytes({5, 2, 1, 1})},
      {"wrong user", kGreeting + auth("qvm", "s3cret"), bytes({5, 2, 1, 1})},
      {"bad auth version", kGreeting + bytes({5, 3}) + "qvn" + char(6) + "s3cret", bytes({5, 2, 1, 1})},
      {"BIND", kGreeting + auth("qvn", "s3cret") + bytes({5, 2, 0, 1, 1, 2, 3, 4, 0, 80}),
       bytes({5, 2, 1, 0}) + Socks5::reply(Socks5::Reply::commandNotSupported)},
      {"unknown address type", kGreeting + auth("qvn", "s3cret") + bytes({5, 1, 0, 9, 1, 2, 3, 4, 0, 80}),
       bytes({5, 2, 1, 0}) + Socks5::reply(Socks5::Reply::addressNotSupported)},
  };
  for (const auto& c : cases) {
    Handshake h("qvn", "s3cret");
    auto step = h.feed(c.input);
    EXPECT_TRUE(step.failed) << c.what;
    EXPECT_FALSE(step.target) << c.what;
    EXPECT_EQ(step.send, c.answer) << c.what;
    // Nothing after a refusal is taken, not even a valid request.
    auto after = h.feed(connectName("example.org", 443));
    EXPECT_FALSE(after.target) << c.what;
    EXPECT_TRUE(after.send.empty()) << c.what;
  }
}

TEST(SiteConnect, TargetsOnTheirText) {
  Blocklist blocklist({"blocked.example"});
  struct Case {
    Target target;
    bool allowLoopback;
    const char* code;  // nullptr: allowed
  } cases[] = {
      {{"example.org", 443, false}, false, nullptr},
      {{"Example.ORG", 443, false}, false, nullptr},
      {{"xn--bcher-kva.example", 443, false}, false, nullptr},
      {{"blocked.example", 443, false}, false, "BLOCKED"},
      {{"www.blocked.example", 443, false}, false, "BLOCKED"},
      {{"localhost", 80, false}, false, "PRIVATE"},
      {{"localhost", 80, false}, true, nullptr},
      {{"printer.local", 443, false}, false, "PRIVATE"},
      {{"router", 443, false}, false, "PRIVATE"},
      {{"0x7f.1", 443, false}, false, "PRIVATE"},
      {{"10.1.2.3", 443, false}, false, "PRIVATE"},
      {{"bücher.example", 443, false}, false, "URL"},
      {{"a b.example", 443, false}, false, "URL"},
      {{"evil.example/@10.0.0.1", 443, false}, false, "URL"},
      {{"", 443, false}, false, "URL"},
      {{"93.184.216.34", 443, true}, false, nullptr},
      {{"127.0.0.1", 80, true}, false, "PRIVATE"},
      {{"127.0.0.1", 80, true}, true, nullptr},
      {{"192.168.1.1", 80, true}, true, "PRIVATE"},
      {{"169.254.169.254", 80, true}, true, "PRIVATE"},
      {{"::ffff:10.0.0.1", 80, true}, true, "PRIVATE"},
      {{"fd00::1", 80, true}, true, "PRIVATE"},
      {{"::1", 80, true}, false, "PRIVATE"},
      {{"2606:4700::1111", 443, true}, false, nullptr},
  };
  for (const auto& c : cases) {
    auto p = SiteConnect::targetProblem(c.target, c.allowLoopback, blocklist);
    if (!c.code) {
      EXPECT_FALSE(p) << c.target.host << ": " << *p;
    } else {
      ASSERT_TRUE(p) << c.target.host;
      EXPECT_EQ(p->substr(0, p->find(':')), c.code) << c.target.host;
    }
  }
}

TEST(SiteConnect, EveryResolvedAddressMustPass) {
  EXPECT_FALSE(SiteConnect::addressesProblem({"93.184.216.34", "2606:2800:220:1::1"}, false));
  EXPECT_TRUE(SiteConnect::addressesProblem({"93.184.216.34", "10.9.0.2"}, false));
  EXPECT_TRUE(SiteConnect::addressesProblem({"2606:2800:220:1::1", "fe80::1"}, false));
  EXPECT_TRUE(SiteConnect::addressesProblem({"127.0.0.1"}, false));
  EXPECT_FALSE(SiteConnect::addressesProblem({"127.0.0.1", "::1"}, true));
  EXPECT_TRUE(SiteConnect::addressesProblem({"127.0.0.1", "100.64.0.1"}, true));
}

// A listening socket on a free loopback port.
int listenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(fd, 16);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A loopback server that counts connections and echoes what it reads.
class Echo {
 public:
  Echo() {
    fd_ = listenOnLoopback(port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++connections;
        char buf[256];
        ssize_t n;
        while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) ::send(c, buf, std::size_t(n), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~Echo() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port = 0;
  std::atomic<int> connections{0};

 private:
  int fd_ = -1;
  std::thread thread_;
};

// GIO's own SOCKS5 client, as WebKit's network session uses it.
GSocketConnection* throughProxy(const std::string& proxyUri, const std::string& host, int port, GError** error) {
  GSocketClient* client = g_socket_client_new();
  GProxyResolver* resolver = g_simple_proxy_resolver_new(proxyUri.c_str(), nullptr);
  g_socket_client_set_proxy_resolver(client, resolver);
  g_socket_client_set_timeout(client, 10);
  GSocketConnection* c = g_socket_client_connect_to_host(client, host.c_str(), guint16(port), nullptr, error);
  g_object_unref(resolver);
  g_object_unref(client);
  return c;
}

std::string echoOnce(GSocketConnection* c, const std::string& text) {
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c));
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c));
  g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
  std::string got(text.size(), '\0');
  gsize n = 0;
  g_input_stream_read_all(in, got.data(), got.size(), &n, nullptr, nullptr);
  got.resize(n);
  return got;
}

std::string withSecret(const std::string& uri, const std::string& secret) {
  auto colon = uri.find(':', 9);
  auto at = uri.find('@');
  return uri.substr(0, colon + 1) + secret + uri.substr(at);
}

TEST(SiteProxy, GioSendsNamesUnresolvedWithUserAndPassword) {
  // A one-shot SOCKS5 server that records what GIO asks for.
  int port = 0;
  int fd = listenOnLoopback(port);
  std::optional<Target> seen;
  std::thread server([&] {
    int c = ::accept(fd, nullptr, nullptr);
    Handshake h("someone", "pass");
    char buf[600];
    ssize_t n;
    while (!seen && (n = ::recv(c, buf, sizeof buf, 0)) > 0) {
      auto step = h.feed(std::string_view(buf, std::size_t(n)));
      ::send(c, step.send.data(), step.send.size(), MSG_NOSIGNAL);
      if (step.failed) break;
      seen = step.target;
    }
    ::close(c);
  });
  GError* error = nullptr;
  // The name does not resolve here: a client that resolved it would never ask.
  GSocketConnection* c =
      throughProxy("socks5://someone:pass@127.0.0.1:" + std::to_string(port), "nowhere.invalid", 8443, &error);
  server.join();
  ::close(fd);
  if (c) g_object_unref(c);
  g_clear_error(&error);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->host, "nowhere.invalid");
  EXPECT_FALSE(seen->isAddress);
  EXPECT_EQ(seen->port, 8443);
}

TEST(SiteProxy, RelaysAllowedHostsAndRefusesTheRest) {
  Echo echo;
  auto allowing = SiteProxy::start({true, Blocklist({"blocked.example"})});
  auto strict = SiteProxy::start({false, Blocklist()});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SiteProxy>>(allowing));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SiteProxy>>(strict));
  const auto& open = std::get<std::unique_ptr<SiteProxy>>(allowing);
  const auto& closed = std::get<std::unique_ptr<SiteProxy>>(strict);
  EXPECT_NE(open->uri(), closed->uri());  // a secret of each run
  EXPECT_EQ(open->uri().rfind("socks5://qvn:", 0), 0u);

  for (const char* host : {"127.0.0.1", "localhost"}) {
    GError* error = nullptr;
    GSocketConnection* c = throughProxy(open->uri(), host, echo.port, &error);
    ASSERT_TRUE(c) << host << ": " << error->message;
    EXPECT_EQ(echoOnce(c, std::string("through ") + host), std::string("through ") + host);
    g_object_unref(c);
  }
  EXPECT_EQ(echo.connections.load(), 2);

  struct Refused {
    std::string uri;
    const char* host;
    int code;
  } refused[] = {
      {closed->uri(), "127.0.0.1", G_IO_ERROR_PROXY_NOT_ALLOWED},
      {closed->uri(), "localhost", G_IO_ERROR_PROXY_NOT_ALLOWED},
      {closed->uri(), "::1", G_IO_ERROR_PROXY_NOT_ALLOWED},
      {open->uri(), "blocked.example", G_IO_ERROR_PROXY_NOT_ALLOWED},
      {open->uri(), "10.9.0.2", G_IO_ERROR_PROXY_NOT_ALLOWED},
      {withSecret(open->uri(), "0123456789abcdef0123456789abcdef"), "127.0.0.1", G_IO_ERROR_PROXY_AUTH_FAILED},
      {"socks5://127.0.0.1:" + std::to_string(open->port()), "127.0.0.1", G_IO_ERROR_PROXY_NEED_AUTH},
  };
  for (const auto& r : refused) {
    GError* error = nullptr;
    GSocketConnection* c = throughProxy(r.uri, r.host, echo.port, &error);
    EXPECT_FALSE(c) << r.host;
    if (c) g_object_unref(c);
    ASSERT_TRUE(error) << r.host;
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, r.code)) << r.host << ": " << error->message;
    g_clear_error(&error);
  }
  EXPECT_EQ(echo.connections.load(), 2);
}

TEST(SiteProxy, RelaysLargeStreamsBothWaysAndHalfCloses) {
  // The server reads until the client's half close, then answers with as
  // much again, reversed, and closes.
  int port = 0;
  int fd = listenOnLoopback(port);
  std::string sent(6 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char((i * 7919) >> 5);
  std::thread server([&] {
    int c = ::accept(fd, nullptr, nullptr);
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) got.append(buf, std::size_t(n));
    std::string back(got.rbegin(), got.rend());
    for (std::size_t off = 0; off < back.size();) {
      ssize_t w = ::send(c, back.data() + off, back.size() - off, MSG_NOSIGNAL);
      if (w <= 0) break;
      off += std::size_t(w);
    }
    ::close(c);
  });
  auto started = SiteProxy::start({true, Blocklist()});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SiteProxy>>(started));
  GError* error = nullptr;
  GSocketConnection* c = throughProxy(std::get<std::unique_ptr<SiteProxy>>(started)->uri(), "127.0.0.1", port, &error);
  ASSERT_TRUE(c) << error->message;
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c));
  ASSERT_TRUE(g_output_stream_write_all(out, sent.data(), sent.size(), nullptr, nullptr, nullptr));
  g_socket_shutdown(g_socket_connection_get_socket(c), FALSE, TRUE, nullptr);
  std::string back(sent.size() + 1, '\0');
  gsize n = 0;
  g_input_stream_read_all(g_io_stream_get_input_stream(G_IO_STREAM(c)), back.data(), back.size(), &n, nullptr, nullptr);
  back.resize(n);
  server.join();
  ::close(fd);
  g_object_unref(c);
  ASSERT_EQ(back.size(), sent.size());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), sent.rbegin()));
}

TEST(SiteProxy, StoppingEndsOpenConnections) {
  Echo echo;
  auto started = SiteProxy::start({true, Blocklist()});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SiteProxy>>(started));
  auto proxy = std::move(std::get<std::unique_ptr<SiteProxy>>(started));
  std::string uri = proxy->uri();
  GError* error = nullptr;
  GSocketConnection* c = throughProxy(uri, "127.0.0.1", echo.port, &error);
  ASSERT_TRUE(c) << error->message;
  EXPECT_EQ(echoOnce(c, "ping"), "ping");
  proxy.reset();
  // The relay is gone: the open connection reads its end, a new one cannot start.
  char buf[8];
  gssize n = g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(c)), buf, sizeof buf, nullptr, nullptr);
  EXPECT_LE(n, 0);
  g_object_unref(c);
  GSocketConnection* again = throughProxy(uri, "127.0.0.1", echo.port, &error);
  EXPECT_FALSE(again);
  if (again) g_object_unref(again);
  g_clear_error(&error);
}

}  // namespace
}  // namespace qvn
