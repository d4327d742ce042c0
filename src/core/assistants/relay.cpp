#include "core/assistants/relay.h"

#include <curl/curl.h>

#include <mutex>

#include "base/text.h"

namespace qvn {
namespace {

struct Sink {
  std::string body;
  std::size_t cap = 0;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  const std::size_t room = sink->cap - std::min(sink->cap, sink->body.size());
  sink->body.append(data, std::min(room, n));
  return n;  // the rest is received and dropped
}

}  // namespace

Answer relaySend(const RelayRequest& request) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return Answer::fail(relayErrTransport);
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // Only the headers we name (plus Host and Content-Length) go out.
  headers = curl_slist_append(headers, "Accept:");
  headers = curl_slist_append(headers, "Expect:");

  Sink sink;
  sink.cap = request.cap;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A redirect would carry the key and the bearer token to another place.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.seconds * 1000.0));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  const char* contentType = nullptr;
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
  }
  Answer answer;
  if (rc != CURLE_OK) {
    answer = Answer::fail(relayErrTransport);
  } else if (status <= 0) {
    answer = Answer::fail(relayErrNotHttp);
  } else {
    answer = Answer::ok({{"status", status},
                         {"contentType", Text::repairUtf8(contentType != nullptr ? contentType : "")},
                         {"body", Text::repairUtf8(sink.body)}});
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace qvn
