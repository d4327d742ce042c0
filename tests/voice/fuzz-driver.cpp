// Runs the unpacker's fuzz target without libFuzzer: seeds of each input path, then a
// fixed-seed mutation loop for a bounded time.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Builds one 512-byte ustar header. The size goes in as 11 octal digits, so 3 becomes 00000000003,
// and the NUL after it is already there.
std::string header(const std::string& name, size_t size, char type) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%011zo", size);
  h.replace(124, 11, buf);
  h[156] = type;
  h.replace(257, 6, std::string("ustar\0", 6));
  // The checksum counts its own field as blanks, so the blanks must be in place before the sum.
  // The digits and the NUL then replace seven of them and the eighth stays.
  h.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(buf, sizeof buf, "%06o", sum);
  h.replace(148, 7, std::string(buf, 6) + '\0');
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string tar = header("d/", 0, '5') + header("d/f", 3, '0') + "abc" + std::string(509, '\0') +
                          header("././@LongLink", 5, 'L') + "long" + std::string(508, '\0') + header("x", 0, '0') +
                          std::string(1024, '\0');
  // The leading byte tells the target which path to take, so the same tar runs once plain and once
  // through gzip.
  std::vector<std::string> seeds = {std::string(1, '\0') + tar, std::string(1, '\1') + tar};
  std::mt19937 rng(20261219);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  while (std::chrono::steady_clock::now() < end) {
    std::string s = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
      // Starts at 1 so that no edit touches the path byte.
      const size_t at = 1 + rng() % (s.size() - 1);
      switch (rng() % 4) {
        case 0:
          s[at] = static_cast<char>(rng());
          break;
        case 1:
          // Nine characters that mean something in a tar header, counting the NUL in the middle.
          s[at] = "0/.L5x\0 7"[rng() % 9];
          break;
        case 2:
          s.erase(at, rng() % 64);
          break;
        default:
          s.insert(at, std::string(rng() % 32, static_cast<char>(rng())));
          break;
      }
      // Checked after each edit, because with one byte left the next modulo would divide by zero.
      if (s.size() < 2) s = seeds[0];
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  return 0;
}
