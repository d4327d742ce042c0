// The status report given to the page, computed from what is on disk.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "core/voice/zunda-parts.h"

namespace qvn {

struct ZundaDiskState {
  std::vector<bool> markers;         // per part: its marker exists
  bool partialEntries = false;       // the "partial" folder lists at least one entry
  std::optional<int64_t> diskBytes;  // none when the install folder does not exist
  std::optional<int64_t> freeBytes;  // none when the volume cannot tell
};

// Bytes still to download: the parts without marker.
int64_t zundaDownloadBytes(const std::vector<ZundaPart>& parts, const std::vector<bool>& markers);
// Space a download needs: what is left to download, room to unpack, plus the margin.
int64_t zundaNeedBytes(const std::vector<ZundaPart>& parts, const std::vector<bool>& markers);

nlohmann::json zundaStatus(const std::vector<ZundaPart>& parts, const ZundaDiskState& disk, bool downloading,
                           bool supported);

}  // namespace qvn
