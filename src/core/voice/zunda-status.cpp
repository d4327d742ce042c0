/*
 * Turns the list of parts and the state found on disk into byte counts and a JSON report. A part
 * counts as present only through its marker, and zundaStatus takes its download and space figures
 * from the same two functions that other callers can use. Nothing here touches the disk or keeps
 * state.
 */
#include "core/voice/zunda-status.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace qvn {

namespace {

// A marker list shorter than the part list reads as "not there" for the rest.
bool has(const std::vector<bool>& markers, size_t i) { return i < markers.size() && markers[i]; }

}  // namespace

int64_t zundaDownloadBytes(const std::vector<ZundaPart>& parts, const std::vector<bool>& markers) {
  int64_t sum = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!has(markers, i)) sum += parts[i].bytes;
  }
  return sum;
}

int64_t zundaNeedBytes(const std::vector<ZundaPart>& parts, const std::vector<bool>& markers) {
  int64_t need = zundaDownloadBytes(parts, markers) + Zunda::spaceMargin;
  for (size_t i = 0; i < parts.size(); ++i) {
    // With parts of 10 and 20 bytes, only the first marked and the second to unpack, the need is
    // 20 + spaceMargin + dictUnpackedBytes.
    if (!has(markers, i) && parts[i].unpack) need += Zunda::dictUnpackedBytes;
  }
  return need;
}

nlohmann::json zundaStatus(const std::vector<ZundaPart>& parts, const ZundaDiskState& disk, bool downloading,
                           bool supported) {
  bool installed = true;
  bool anyMarker = false;
  int64_t total = 0;
  int64_t installBytes = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    installed = installed && has(disk.markers, i);
    anyMarker = anyMarker || has(disk.markers, i);
    total += parts[i].bytes;
    // An unpacked part counts with its unpacked size in place of its download size.
    installBytes += parts[i].unpack ? Zunda::dictUnpackedBytes : parts[i].bytes;
  }
  nlohmann::json s = {
      {"installed", installed},        {"partial", !installed && (disk.partialEntries || anyMarker)},
      {"downloading", downloading},    {"downloadBytes", zundaDownloadBytes(parts, disk.markers)},
      {"totalDownloadBytes", total},   {"needFreeBytes", zundaNeedBytes(parts, disk.markers)},
      {"installBytes", installBytes},  {"diskBytes", disk.diskBytes.value_or(0)},
      {"lowMemory", Zunda::lowMemory}, {"supported", supported},
      {"credit", Zunda::credit},       {"version", Zunda::modelVersion},
  };
  // The key is left out when the free space is unknown, while an unknown diskBytes is reported as
  // 0.
  if (disk.freeBytes) s["freeBytes"] = *disk.freeBytes;
  return s;
}

}  // namespace qvn
