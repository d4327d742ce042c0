// The server side of a SOCKS5 handshake (RFC 1928) that admits one user name
// and password (RFC 1929) and only CONNECT requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::Socks5 {

enum class Reply : std::uint8_t {
  succeeded = 0,
  failure = 1,
  notAllowed = 2,
  hostUnreachable = 4,
  refused = 5,
  commandNotSupported = 7,
  addressNotSupported = 8,
};

// The reply to a CONNECT request, with 0.0.0.0:0 as the bound address.
std::string reply(Reply code);

// Where the client asks to go: a name as sent, or an IPv4 or IPv6 address in
// its usual text form (`isAddress`).
struct Target {
  std::string host;
  std::uint16_t port = 0;
  bool isAddress = false;
};

class Handshake {
 public:
  Handshake(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {}

  struct Step {
    std::string send;              // to be written to the client
    bool failed = false;           // close once `send` is written
    std::optional<Target> target;  // the request is complete
    std::string rest;              // bytes after the request, for the destination
  };

  // Takes the next bytes read from the client. After a failed step or a
  // target, further bytes are not looked at.
  Step feed(std::string_view bytes);

 private:
  enum class Stage { greeting, auth, request, done };
  Step fail(std::string send);

  std::string user_, password_;
  Stage stage_ = Stage::greeting;
  std::string buf_;
};

}  // namespace qvn::Socks5
