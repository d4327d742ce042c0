#include "core/agent/socks5.h"

#include <arpa/inet.h>

#include <algorithm>

namespace qvn::Socks5 {
namespace {

constexpr std::uint8_t kVersion = 5, kAuthVersion = 1;
constexpr std::uint8_t kUserPassword = 2, kNoAcceptable = 0xFF;
constexpr std::uint8_t kConnect = 1, kIPv4 = 1, kName = 3, kIPv6 = 4;

std::uint8_t at(const std::string& s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Compares without leaving early on the first difference.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string reply(Reply code) { return std::string{char(kVersion), char(code), 0, char(kIPv4), 0, 0, 0, 0, 0, 0}; }

Handshake::Step Handshake::fail(std::string send) {
  stage_ = Stage::done;
  Step s;
  s.send = std::move(send);
  s.failed = true;
  return s;
}

Handshake::Step Handshake::feed(std::string_view bytes) {
  if (stage_ == Stage::done) return {};
  buf_.append(bytes);
  Step out;
  for (;;) {
    if (stage_ == Stage::greeting) {
      if (buf_.size() < 2) return out;
      if (at(buf_, 0) != kVersion) return fail("");
      std::size_t n = at(buf_, 1);
      if (buf_.size() < 2 + n) return out;
      bool offered = std::any_of(buf_.begin() + 2, buf_.begin() + 2 + std::ptrdiff_t(n),
                                 [](char m) { return static_cast<std::uint8_t>(m) == kUserPassword; });
      if (!offered) return fail(std::string{char(kVersion), char(kNoAcceptable)});
      buf_.erase(0, 2 + n);
      out.send += std::string{char(kVersion), char(kUserPassword)};
      stage_ = Stage::auth;
    } else if (stage_ == Stage::auth) {
      if (buf_.size() < 2) return out;
      if (at(buf_, 0) != kAuthVersion) return fail(out.send + std::string{char(kAuthVersion), 1});
      std::size_t ulen = at(buf_, 1);
      if (buf_.size() < 2 + ulen + 1) return out;
      std::size_t plen = at(buf_, 2 + ulen);
      if (buf_.size() < 3 + ulen + plen) return out;
      bool good = sameSecret(std::string_view(buf_).substr(2, ulen), user_) &
                  sameSecret(std::string_view(buf_).substr(3 + ulen, plen), password_);
      if (!good) return fail(out.send + std::string{char(kAuthVersion), 1});
      buf_.erase(0, 3 + ulen + plen);
      out.send += std::string{char(kAuthVersion), 0};
      stage_ = Stage::request;
    } else if (stage_ == Stage::request) {
      if (buf_.size() < 5) return out;
      if (at(buf_, 0) != kVersion) return fail(out.send);
      std::uint8_t type = at(buf_, 3);
      std::size_t addrLen = type == kIPv4 ? 4 : type == kIPv6 ? 16 : type == kName ? 1 + at(buf_, 4) : 0;
      if (addrLen == 0) return fail(out.send + reply(Reply::addressNotSupported));
      if (buf_.size() < 4 + addrLen + 2) return out;
      if (at(buf_, 1) != kConnect) return fail(out.send + reply(Reply::commandNotSupported));
      Target t;
      if (type == kName) {
        t.host = buf_.substr(5, addrLen - 1);
      } else {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(type == kIPv4 ? AF_INET : AF_INET6, buf_.data() + 4, text, sizeof text);
        t.host = text;
        t.isAddress = true;
      }
      t.port = std::uint16_t((at(buf_, 4 + addrLen) << 8) | at(buf_, 5 + addrLen));
      stage_ = Stage::done;
      out.target = std::move(t);
      out.rest = buf_.substr(4 + addrLen + 2);
      return out;
    } else {
      return out;
    }
  }
}

}  // namespace qvn::Socks5
