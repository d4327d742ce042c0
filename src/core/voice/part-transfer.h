// One HTTPS transfer of a voice part into its ".download" file, run on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/voice/resume-data.h"

namespace qvn {

struct TransferRequest {
  std::string url;
  std::string file;       // the part's ".download" file
  int64_t offset = 0;     // bytes already in the file (resume); 0 starts afresh
  std::string validator;  // sent as If-Range when resuming
  int64_t maxBytes = 0;   // the part's known size; a longer body is stopped at once
  std::string caFile;     // extra trust anchors for tests; empty = the system's
};

struct TransferResult {
  bool completed = false;            // the response ended normally (any status)
  long status = 0;                   // final HTTP status; 0 when there was no usable response
  bool oversize = false;             // the body ran past maxBytes
  std::optional<ResumeData> resume;  // set after a failure that can be picked up again
};

enum class TransferStop : int { run = 0, keepResume = 1, dropResume = 2 };

// Blocks until the transfer ends. `stop` is polled during the transfer; progress gets the
// bytes now in the file.
TransferResult runTransfer(const TransferRequest& req, const std::atomic<int>& stop,
                           const std::function<void(int64_t)>& progress);

}  // namespace qvn
