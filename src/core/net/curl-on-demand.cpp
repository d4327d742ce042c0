// libcurl, loaded on the first request instead of at start-up: the library
// and what it pulls in (TLS, LDAP, SSH, RTMP and their own) are a large part
// of the loader's work before the window can show, and many runs make no
// request at all. The program links this file in place of libcurl; each
// function of the library that the code calls finds the real one on first
// use. Without libcurl every request fails as curl reports a failed start.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <cstdarg>

#include "base/lazy-library.h"

namespace {

qvn::LazyLibrary& library() {
  static qvn::LazyLibrary curl("libcurl.so.4", "libcurl");
  return curl;
}

template <typename F>
F real(const char* name) {
  return library().find<F>(name);
}

// One resolved function of the library, looked up once.
#define QVN_CURL(name) static const auto fn = real<decltype(&::name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  QVN_CURL(curl_global_init);
  return fn ? fn(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  QVN_CURL(curl_easy_init);
  return fn ? fn() : nullptr;
}

// The option's number says the type of its one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  QVN_CURL(curl_easy_setopt);
  if (!fn) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) rc = fn(curl, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT) rc = fn(curl, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T) rc = fn(curl, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB) rc = fn(curl, option, va_arg(ap, curl_off_t));
  else rc = fn(curl, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

// Every information item is read through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  QVN_CURL(curl_easy_getinfo);
  if (!fn) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  const CURLcode rc = fn(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  QVN_CURL(curl_easy_perform);
  return fn ? fn(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  QVN_CURL(curl_easy_cleanup);
  if (fn) fn(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  QVN_CURL(curl_easy_strerror);
  return fn ? fn(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
  QVN_CURL(curl_slist_append);
  return fn ? fn(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  QVN_CURL(curl_slist_free_all);
  if (fn) fn(list);
}

CURLU* curl_url(void) {
  QVN_CURL(curl_url);
  return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  QVN_CURL(curl_url_cleanup);
  if (fn) fn(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  QVN_CURL(curl_url_set);
  return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  QVN_CURL(curl_url_get);
  return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p) {
  QVN_CURL(curl_free);
  if (fn) fn(p);
}

}  // extern "C"
