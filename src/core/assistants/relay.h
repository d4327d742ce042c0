// One HTTP POST with fixed headers, a fixed time-out and a capped reply:
// no redirects followed, no cookies, nothing cached.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "core/assistants/answer.h"

namespace qvn {

struct RelayRequest {
  std::string url;
  std::map<std::string, std::string> headers;
  std::string body;
  double seconds = 120.0;
  std::size_t cap = 2097152;  // reply bytes kept; the rest is read and dropped
};

inline constexpr const char* relayErrTransport = "NETWORK: 通信できませんでした";
inline constexpr const char* relayErrNotHttp = "NETWORK: 返事を読めませんでした";

// Blocking; call it off the main thread. The value is {"status", "contentType",
// "body"} for any HTTP response, else the error is one of the NETWORK texts.
Answer relaySend(const RelayRequest& request);

}  // namespace qvn
