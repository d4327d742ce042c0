/*
 * Answers requests of the shell's own scheme with one HTML page read from the resource folder. The
 * install function gives WebKit a heap copy of the origin, which serve gets back with each
 * request. It checks host and path, puts that origin into the page and finishes the request, while
 * refusals go through fail, so a request is finished once.
 */
#include "desktop/shell/offline-handler.h"

#include "base/config.h"
#include "core/rules/constants.h"
#include "base/files.h"
#include "core/rules/url.h"
#include "base/text.h"

namespace qvn::OfflineHandler {
namespace {

void fail(WebKitURISchemeRequest* request) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* origin = static_cast<const std::string*>(data);
  auto c = Rules::comps(webkit_uri_scheme_request_get_uri(request));
  // Only host and path are judged here; whether an address may replace the
  // main view's page is the navigation policy's (an offline page has no port).
  if (!c || !c->host || *c->host != "localhost" || c->path != "/offline.html") return fail(request);

  // Read anew for each request. Text that is not UTF-8 is refused because the headers below
  // declare that charset.
  auto text = Files::readAll(Config::resourceDir() / "offline.html");
  if (!text || !Text::validUtf8(*text)) return fail(request);
  std::string page = std::move(*text);
  // The match is on the exact text: a page that writes this line with double quotes would go out
  // unchanged.
  Text::replaceAll(page, "var ORIGIN = '" + Rules::prodOrigin + "'", "var ORIGIN = '" + *origin + "'");

  // g_bytes_new copies the page, so WebKit can read the stream after this function and its string
  // are gone.
  auto* bytes = g_bytes_new(page.data(), page.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.size()));
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/html; charset=utf-8");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Length", std::to_string(page.size()).c_str());
  // The response takes the headers over, which is why they are not released with the others below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void install(WebKitWebContext* context, const std::string& origin) {
  webkit_web_context_register_uri_scheme(context, Rules::shellScheme.c_str(), serve, new std::string(origin),
                                         [](gpointer p) { delete static_cast<std::string*>(p); });
}

}  // namespace qvn::OfflineHandler
