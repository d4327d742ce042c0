/*
 * Turns the kernel's random bytes into text identifiers; both makers fill their buffer through
 * secureBytes, which returns only once it is full.
 */
#include "base/ids.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "base/hex.h"

namespace qvn::Ids {
namespace {

void secureBytes(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no secure randomness: never fall back to a weak source
    }
    got += static_cast<std::size_t>(r);
  }
}

}  // namespace

std::string randomHex(std::size_t n) {
  std::vector<unsigned char> b(n);
  if (n) secureBytes(b.data(), n);
  return Hex::lower(std::string_view(reinterpret_cast<const char*>(b.data()), n));
}

std::string uuidUpper() {
  unsigned char b[16];
  secureBytes(b, sizeof b);
  // Sets the version to 4 and, in the next line, the variant bits to 10: 0xAB in byte 6 becomes
  // 0x4B, 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 digits, 4 hyphens and the closing zero.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace qvn::Ids
