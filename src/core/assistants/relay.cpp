/*
 * Sends one prepared request through a libcurl handle and turns the outcome into an Answer. The
 * reply streams through a write callback into a buffer on the stack, whose cap has to be set
 * before the transfer starts. Status and content type are read only once the transfer has
 * succeeded, and both texts are repaired to valid UTF-8 before they enter the JSON value.
 */
#include "core/assistants/relay.h"

#include "base/text.h"
#include "core/net/http-easy.h"

namespace qvn {
namespace {

struct Sink {
  std::string body;
  std::size_t cap = 0;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Clamping the size to the cap first keeps the subtraction from wrapping: with a cap of 10 and 8
  // bytes held, a chunk of 5 adds 2.
  const std::size_t room = sink->cap - std::min(sink->cap, sink->body.size());
  sink->body.append(data, std::min(room, n));
  // A count below n would make libcurl abort the transfer with a write error.
  return n;  // the rest is received and dropped
}

}  // namespace

Answer relaySend(const RelayRequest& request) {
  Http::Easy easy("http,https");
  if (!easy) return Answer::fail(relayErrTransport);
  CURL* curl = easy.get();
  for (const auto& [name, value] : request.headers) easy.header(name + ": " + value);
  // Only the headers we name (plus Host and Content-Length) go out.
  easy.header("Accept:");
  easy.header("Expect:");

  Sink sink;
  sink.cap = request.cap;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the data, so the request must outlive perform();
  // the explicit size below lets the body hold zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // A redirect would carry the key and the bearer token to another place.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.seconds * 1000.0));
  easy.directToLoopback();
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = easy.perform();
  if (rc != CURLE_OK) return Answer::fail(relayErrTransport);
  const long status = easy.status();
  if (status <= 0) return Answer::fail(relayErrNotHttp);
  const char* contentType = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
  return Answer::ok({{"status", status},
                     {"contentType", Text::repairUtf8(contentType != nullptr ? contentType : "")},
                     {"body", Text::repairUtf8(sink.body)}});
}

}  // namespace qvn
