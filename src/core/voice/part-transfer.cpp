#include "core/voice/part-transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/config.h"
#include "base/text.h"
#include "core/net/http-easy.h"

namespace qvn {

namespace {

struct Context {
  const TransferRequest* req = nullptr;
  const std::atomic<int>* stop = nullptr;
  const std::function<void(int64_t)>* progress = nullptr;
  const Http::Easy* easy = nullptr;
  int fd = -1;
  int64_t offset = 0;  // where this response's body lands in the file
  int64_t inFile = 0;  // bytes now in the file
  bool bodyStarted = false;
  bool unusable = false;  // status other than 200/206, or a range we did not ask for
  bool oversize = false;
  bool writeFailed = false;
  // Headers of the latest response (redirects reset them).
  std::string etag, lastModified, acceptRanges;
  int64_t rangeStart = -1;
};

// A header value without its line end and the blanks around it.
std::string trimmed(std::string_view v) {
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  return std::string(Text::trimBlanks(v));
}

bool headerIs(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return Text::equalsIgnoringAsciiCase(line.substr(0, name.size()), name);
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Context*>(user);
  const std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    c->etag.clear();
    c->lastModified.clear();
    c->acceptRanges.clear();
    c->rangeStart = -1;
  } else if (headerIs(line, "etag")) {
    // A value with control bytes is never sent back as If-Range.
    c->etag = trimmed(line.substr(5));
    if (!validatorSafe(c->etag)) c->etag.clear();
  } else if (headerIs(line, "last-modified")) {
    c->lastModified = trimmed(line.substr(14));
    if (!validatorSafe(c->lastModified)) c->lastModified.clear();
  } else if (headerIs(line, "accept-ranges")) {
    c->acceptRanges = trimmed(line.substr(14));
  } else if (headerIs(line, "content-range")) {
    const std::string v = trimmed(line.substr(14));
    long long start = -1;
    if (std::sscanf(v.c_str(), "bytes %lld-", &start) == 1) c->rangeStart = start;
  }
  return size * n;
}

// The first body byte decides how the response is taken.
bool startBody(Context* c) {
  c->bodyStarted = true;
  const long status = c->easy->status();
  if (status == 206) {
    if (c->rangeStart != c->offset) return false;
    return true;
  }
  if (status != 200) return false;
  if (c->offset > 0) {
    // The server sent the whole file again: start over.
    if (::ftruncate(c->fd, 0) != 0 || ::lseek(c->fd, 0, SEEK_SET) != 0) return false;
    c->offset = 0;
    c->inFile = 0;
  }
  return true;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Context*>(user);
  const size_t len = size * n;
  if (!c->bodyStarted && !startBody(c)) {
    c->unusable = true;
    return 0;
  }
  if (c->inFile + static_cast<int64_t>(len) > c->req->maxBytes) {
    c->oversize = true;
    return 0;
  }
  size_t done = 0;
  while (done < len) {
    const ssize_t w = ::write(c->fd, data + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      c->writeFailed = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  c->inFile += static_cast<int64_t>(len);
  (*c->progress)(c->inFile);
  return len;
}

int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Context*>(user)->stop->load() != 0 ? 1 : 0;
}

// Plain http only to the loopback address, and only in builds without the release setting.
bool loopbackHttp(const std::string& url) {
  if (Config::isRelease) return false;
  CURLU* u = curl_url();
  char* scheme = nullptr;
  char* host = nullptr;
  const bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && std::string_view(scheme) == "http" &&
                  std::string_view(host) == "127.0.0.1";
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

// Opens the file for this transfer: appended to when resuming from the bytes it holds,
// else made afresh. Never follows a link.
int openTarget(const TransferRequest& req, int64_t& offset) {
  if (offset > 0) {
    const int fd = ::open(req.file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == offset &&
        ::lseek(fd, 0, SEEK_END) == offset)
      return fd;
    if (fd >= 0) ::close(fd);
    offset = 0;
  }
  ::unlink(req.file.c_str());
  return ::open(req.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

TransferResult runTransfer(const TransferRequest& req, const std::atomic<int>& stop,
                           const std::function<void(int64_t)>& progress) {
  TransferResult result;
  if (stop.load() != 0) {
    // Stopped before it began: what the file already held is still good to resume from.
    if (req.offset > 0 && stop.load() == static_cast<int>(TransferStop::keepResume))
      result.resume = ResumeData{req.url, req.offset, req.validator};
    return result;
  }
  Context c;
  c.req = &req;
  c.stop = &stop;
  c.progress = &progress;
  c.offset = req.offset;
  c.fd = openTarget(req, c.offset);
  if (c.fd < 0) return result;
  c.inFile = c.offset;
  Http::Easy easy(loopbackHttp(req.url) ? "http" : "https");
  if (!easy) {
    ::close(c.fd);
    return result;
  }
  c.easy = &easy;
  CURL* curl = easy.get();
  const std::string agent = std::string("quorvani-desktop/") + Config::version;
  const std::string range = std::to_string(c.offset) + "-";
  if (c.offset > 0 && !req.validator.empty()) easy.header("If-Range: " + req.validator);
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  if (!req.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, req.caFile.c_str());
  if (c.offset > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &c);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &c);

  const CURLcode rc = easy.perform();
  const long status = easy.status();
  if (rc == CURLE_OK && !c.bodyStarted && !startBody(&c)) c.unusable = true;

  if (c.oversize) {
    result.oversize = true;
  } else if (c.unusable) {
    result.completed = true;
    result.status = status == 206 ? 0 : status;  // a range we did not ask for is no answer
  } else if (rc == CURLE_OK) {
    result.completed = true;
    result.status = status;
    // On disk before anyone builds on the file.
    if (::fsync(c.fd) != 0) result.status = 0;
  } else {
    if (rc != CURLE_ABORTED_BY_CALLBACK)
      std::fprintf(stderr, "[qvn] 音声データの取得に失敗しました: %s\n", curl_easy_strerror(rc));
    const bool keep = stop.load() != static_cast<int>(TransferStop::dropResume) && !c.writeFailed;
    const bool ranges = status == 206 || (status == 200 && c.acceptRanges == "bytes");
    // No answer at all to a resumed request leaves the file as it was.
    const bool untouched = !c.bodyStarted && c.offset > 0 && c.inFile == c.offset;
    if (keep && (ranges || untouched) && c.inFile > 0 && c.inFile < req.maxBytes && ::fsync(c.fd) == 0) {
      const bool strong = !c.etag.empty() && c.etag.rfind("W/", 0) != 0;
      std::string validator = strong ? c.etag : c.lastModified;
      if (untouched && validator.empty()) validator = req.validator;
      result.resume = ResumeData{req.url, c.inFile, validator};
    }
  }
  ::close(c.fd);
  if (!result.completed && !result.resume) ::unlink(req.file.c_str());
  return result;
}

}  // namespace qvn
