/*
 * Converts bytes to base64 and back with tables built at compile time. Encoding takes 3 bytes at a
 * time as two 12-bit halves, each looked up as a ready pair of characters. Decoding goes through a
 * reverse table in which -1 marks every character outside the alphabet.
 */
#include "base/base64.h"

#include <array>
#include <cstring>

namespace qvn::Base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> reverse = [] {
  std::array<signed char, 256> r{};
  r.fill(-1);
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return r;
}();

// Two output characters for each 12 bits.
constexpr std::array<char, 8192> base64Pairs = [] {
  std::array<char, 8192> t{};
  for (int i = 0; i < 4096; ++i) {
    t[2 * i] = alphabet[i >> 6];
    t[2 * i + 1] = alphabet[i & 63];
  }
  return t;
}();

}  // namespace

void appendEncoded(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Filling with '=' means
  // the tail below only writes its data characters and the padding is already there.
  out.resize(at + (bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data() + at;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    std::memcpy(o, &base64Pairs[2 * (v >> 12)], 2);
    std::memcpy(o + 2, &base64Pairs[2 * (v & 4095)], 2);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left gives two characters, two bytes give three. "M" (0x4D) has the indexes 19 and
    // 16, hence "TQ==".
    const unsigned v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    o[0] = alphabet[(v >> 18) & 63];
    o[1] = alphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = alphabet[(v >> 6) & 63];
  }
}

std::string encode(std::string_view bytes) {
  std::string out;
  appendEncoded(out, bytes);
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only in the last places counted by pad; any other '=' falls through to
      // the reverse table and fails, as in "A=BC".
      if (c == '=' && last && k >= 4 - static_cast<int>(pad)) {
        v[k] = 0;
        continue;
      }
      v[k] = reverse[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    // The zeros standing in for padding produce no output: "TQ==" gives one byte, a group with a
    // single '=' gives two.
    if (!(last && pad == 2)) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (!(last && pad >= 1)) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

}  // namespace qvn::Base64
