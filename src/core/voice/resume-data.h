// Resume record of an interrupted part download: our own small JSON format, kept next to
// the bytes already received, and checked before it is trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/voice/zunda-parts.h"

namespace qvn {

struct ResumeData {
  std::string url;        // the address the bytes came from
  int64_t bytes = 0;      // bytes already in the part's ".download" file
  std::string validator;  // ETag or Last-Modified of that response, for If-Range; may be empty

  std::string toText() const;
  // None for anything that is not a record of our format.
  static std::optional<ResumeData> parse(std::string_view text);
};

// Whether a validator may travel in a request header: no control byte at all,
// so neither the record nor a server can add a header line of its own.
bool validatorSafe(std::string_view text);

// The record may be used for this part: one of its addresses, an offset inside the part,
// and a received file that is a regular file (not a link) of exactly that size.
bool resumeUsable(const ResumeData& data, const ZundaPart& part, const std::string& downloadFile);

}  // namespace qvn
