// Builders of tar and gzip bytes for the unpacker's tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace qvn::test {

// One tar entry to be written. The defaults describe a regular file with a correct ustar header;
// the later fields let a test spoil one header field at a time.
struct TarEntry {
  TarEntry(std::string n, std::string d = "", char t = '0', std::string p = "", bool u = true,
           std::optional<std::string> size = {}, std::optional<std::string> sum = {}, int flip = -1)
      : name(std::move(n)),
        data(std::move(d)),
        type(t),
        prefix(std::move(p)),
        ustar(u),
        sizeField(std::move(size)),
        sumField(std::move(sum)),
        flipByte(flip) {}
  std::string name;
  std::string data;
  char type;
  std::string prefix;
  bool ustar;
  std::optional<std::string> sizeField;  // raw size field text in place of the octal length
  std::optional<std::string> sumField;   // raw checksum field text in place of the right one
  // An offset into the 512-byte header; a negative value changes nothing.
  int flipByte;                          // a header byte changed after the checksum
};

// The width includes the closing NUL, so 0644 at width 8 gives "0000644" and a NUL. A value with
// more digits is not cut and comes out longer than the width.
inline std::string octalField(uint64_t v, size_t width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(v));
  return std::string(buf) + '\0';
}

// Fills fixed offsets in a zeroed block. The checksum covers the other fields, so it comes after
// them, and the flipped byte comes last.
inline std::string tarHeader(const TarEntry& e) {
  std::string h(512, '\0');
  // A name over 100 bytes is cut here; tarLong carries the full one.
  h.replace(0, std::min<size_t>(e.name.size(), 100), e.name.substr(0, 100));
  h.replace(100, 8, octalField(0644, 8));
  h.replace(108, 8, octalField(0, 8));
  h.replace(116, 8, octalField(0, 8));
  const std::string size = e.sizeField ? *e.sizeField : octalField(e.data.size(), 12);
  h.replace(124, std::min<size_t>(size.size(), 12), size.substr(0, 12));
  h.replace(136, 12, octalField(0, 12));
  h[156] = e.type;
  if (e.ustar) {
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
  }
  h.replace(345, std::min<size_t>(e.prefix.size(), 155), e.prefix.substr(0, 155));
  // Tar defines the sum with its own field read as eight spaces, so they must be in place before
  // adding.
  h.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  // Unsigned, so that bytes above 127 add their value instead of subtracting.
  for (unsigned char c : h) sum += c;
  // Six digits, a NUL and a space fill the eight bytes. The largest sum, 512 times 255, still fits
  // six octal digits.
  std::string field = e.sumField ? *e.sumField : octalField(sum, 7) + " ";
  h.replace(148, 8, field.substr(0, 8));
  if (e.flipByte >= 0) h[static_cast<size_t>(e.flipByte)] ^= 0x01;
  return h;
}

inline std::string tarEntry(const TarEntry& e) {
  std::string out = tarHeader(e) + e.data;
  // Pads to a full block: 6 bytes of data get 506 zeros. The outer modulo keeps empty data or an
  // exact multiple from gaining a whole extra block.
  out.append((512 - e.data.size() % 512) % 512, '\0');
  return out;
}

// Two zeroed 512-byte blocks mark the end of an archive.
inline std::string tarEnd() { return std::string(1024, '\0'); }

// A long name carried the GNU way: an "L" entry, then the entry itself.
inline std::string tarLong(const std::string& name, const std::string& data) {
  return tarEntry({"././@LongLink", name + '\0', 'L'}) + tarEntry({name.substr(0, 100), data});
}

inline std::string rawDeflate(const std::string& data, int level = 6) {
  z_stream z{};
  // Negative window bits make zlib write a bare deflate stream, because gzipOf adds the header and
  // trailer itself.
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so a single Z_FINISH call can complete; the string is then
  // cut to what was written.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Gzip wrapper by hand; flags as in the gzip header (2 FHCRC, 4 FEXTRA, 8 FNAME, 16 FCOMMENT).
inline std::string gzipOf(const std::string& data, uint8_t flags = 0, const std::string& deflated = "") {
  std::string g = {'\x1f', '\x8b', '\x08', static_cast<char>(flags), 0, 0, 0, 0, 0, 3};
  // The optional fields follow in the format's order, with the header checksum last although its
  // flag is the lowest. The literal is split so that "ABCDE" is not read as more hex digits.
  if (flags & 4)
    g += std::string(
        "\x05\x00"
        "ABCDE",
        7);
  if (flags & 8) g += std::string("dic.tar\0", 8);
  if (flags & 16) g += std::string("a comment\0", 10);
  if (flags & 2) g += std::string("\x12\x34", 2);
  // A given stream replaces the packed data, while the trailer below still describes the data
  // argument, so the two can be made to disagree.
  g += deflated.empty() ? rawDeflate(data) : deflated;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  // The trailer is the CRC-32 and then the length modulo 2^32, both with the lowest byte first.
  for (int i = 0; i < 4; ++i) g += static_cast<char>((crc >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) g += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  return g;
}

}  // namespace qvn::test
