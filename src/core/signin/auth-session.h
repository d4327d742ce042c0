// How a sign-in session ends and why one does not start: what the session
// layer of the desktop hands to the handoff.
#pragma once

#include <string>

namespace qvn {

struct AuthOutcome {
  enum class Kind { callback, failed, cancelled };
  Kind kind = Kind::cancelled;
  std::string url;  // callback: the address the session ended on
  int code = 0;     // failed: the failure code

  static AuthOutcome callback(std::string url) { return {Kind::callback, std::move(url), 0}; }
  static AuthOutcome failed(int code) { return {Kind::failed, {}, code}; }
  static AuthOutcome cancelled() { return {}; }
};

enum class AuthStartError { busy, invalidURL, cannotStart };

// "busy", "invalidURL", "cannotStart".
const char* startErrorName(AuthStartError e);

}  // namespace qvn
