// How every HTTP request of ours is set up with curl: the library is made
// ready once, no request raises signals, only the protocols the caller names
// are spoken, and the handle and its header lines are freed together. Each
// caller keeps its own stopping rule (time-outs, redirects, size caps).
#pragma once

#include <curl/curl.h>

#include <string>

namespace qvn::Http {

class Easy {
 public:
  // `protocols` as curl reads them: "https", "http,https".
  explicit Easy(const char* protocols);
  ~Easy();
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  // False when curl could not make a handle: the request cannot start.
  explicit operator bool() const { return curl_ != nullptr; }
  CURL* get() const { return curl_; }

  // A request header line, "Name: value"; "Name:" drops one curl would add.
  void header(const std::string& line);
  // Loopback addresses are reached directly, never through a proxy named by
  // the environment.
  void directToLoopback();
  // Sends the request with the header lines added so far.
  CURLcode perform();
  // The last response's status; 0 when there was none.
  long status() const;

 private:
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
};

}  // namespace qvn::Http
