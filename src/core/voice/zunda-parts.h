// The voice engine's fixed values and its table of downloadable parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvn {

struct ZundaPart {
  std::string name;               // file name, also the stem of its marker and partial files
  std::vector<std::string> urls;  // tried in order
  std::string sha256;             // 64 lower-case hex digits
  int64_t bytes = 0;              // download size
  bool unpack = false;            // a gzip tar archive to unpack, else installed as it is
};

namespace Zunda {

inline constexpr uint32_t styleId = 3;
inline constexpr const char* credit = "VOICEVOX:ずんだもん";
inline constexpr const char* modelVersion = "0.17.1";
inline constexpr const char* dictName = "open_jtalk_dic_utf_8-1.11";
inline constexpr int64_t dictUnpackedBytes = 107'304'813;
inline constexpr int64_t spaceMargin = 50'000'000;
inline constexpr bool lowMemory = false;
inline constexpr size_t maxChars = 400;

// The voice model, then the dictionary; addresses are build settings.
const std::vector<ZundaPart>& parts();

}  // namespace Zunda
}  // namespace qvn
