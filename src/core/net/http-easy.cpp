/*
 * Wraps one curl easy handle together with its header list. Callers set further options through
 * get() and collect header lines, and perform() attaches the list just before sending.
 */
#include "core/net/http-easy.h"

#include <mutex>

namespace qvn::Http {

Easy::Easy(const char* protocols) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
  if (curl_ == nullptr) return;
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols);
  // Worker threads: a time-out must not be a signal.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
}

Easy::~Easy() {
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
  curl_slist_free_all(headers_);
}

void Easy::header(const std::string& line) { headers_ = curl_slist_append(headers_, line.c_str()); }

void Easy::directToLoopback() { curl_easy_setopt(curl_, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1"); }

CURLcode Easy::perform() {
  // curl keeps the pointer to this list and does not copy it, so headers_ has to outlive the
  // transfer; the destructor frees it after the handle.
  if (headers_ != nullptr) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  return curl_easy_perform(curl_);
}

long Easy::status() const {
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace qvn::Http
