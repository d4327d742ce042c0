/*
 * Turns a resume record into JSON text and back, and tests whether a record still fits a part and
 * the bytes on disk. parse looks only at form and types, and resumeUsable compares the url, byte
 * count and file, so a caller needs both before it resumes.
 */
#include "core/voice/resume-data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace qvn {

namespace {
constexpr const char* kFormat = "qvn-resume/1";
}

std::string ResumeData::toText() const {
  // The replace handler puts U+FFFD in place of invalid UTF-8, which would otherwise make dump
  // throw.
  return nlohmann::json{{"format", kFormat}, {"url", url}, {"bytes", bytes}, {"validator", validator}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ResumeData> ResumeData::parse(std::string_view text) {
  // With exceptions off, broken JSON gives a discarded value, which the object test then turns
  // away.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto f = j.find("format");
  const auto u = j.find("url");
  const auto b = j.find("bytes");
  const auto v = j.find("validator");
  if (f == j.end() || !f->is_string() || *f != kFormat) return std::nullopt;
  if (u == j.end() || !u->is_string() || b == j.end() || !b->is_number_integer()) return std::nullopt;
  if (v == j.end() || !v->is_string() || !validatorSafe(v->get_ref<const std::string&>())) return std::nullopt;
  ResumeData d;
  d.url = u->get<std::string>();
  d.bytes = b->get<int64_t>();
  d.validator = v->get<std::string>();
  return d;
}

bool validatorSafe(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

bool resumeUsable(const ResumeData& data, const ZundaPart& part, const std::string& downloadFile) {
  if (std::find(part.urls.begin(), part.urls.end(), data.url) == part.urls.end()) return false;
  // For a part of 1000 bytes, 1 to 999 pass.
  if (data.bytes <= 0 || data.bytes >= part.bytes) return false;
  const int fd = ::open(downloadFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == data.bytes;
  ::close(fd);
  return ok;
}

}  // namespace qvn
