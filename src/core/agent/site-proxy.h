// The site browser's network guard: a SOCKS5 proxy on 127.0.0.1 that only
// its own session can use (a user name and a secret made for this run). Each
// connection's host is judged by its name, resolved here, judged by every
// address it gave, and connected to one of exactly those addresses; a refused
// one gets a SOCKS "not allowed" reply, which the page sees as a network error.
// It runs on threads of its own: one that accepts, and one per connection
// (kept for reuse a while after) for its handshake, lookup and relay.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "core/agent/blocklist.h"

namespace qvn {

class SiteProxy {
 public:
  struct Settings {
    bool allowLoopback = false;
    Blocklist blocklist;
  };

  // Listens on a free loopback port and starts accepting; the error number
  // of the step that failed otherwise.
  static std::variant<std::unique_ptr<SiteProxy>, int> start(Settings settings);

  ~SiteProxy();
  SiteProxy(const SiteProxy&) = delete;
  SiteProxy& operator=(const SiteProxy&) = delete;

  // "socks5://USER:SECRET@127.0.0.1:PORT"
  std::string uri() const;
  int port() const;

  struct State;

 private:
  explicit SiteProxy(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace qvn
