// Voice engine figures: unpacking a dictionary-sized archive against `tar -xzf` of the same
// file, and SHA-256 of a model-sized file against `openssl dgst -sha256`. Prints ratios
// (ours / reference, lower is better; goals 1.2 and 1.1). Not a test.
//   cmake --build build --target qvn-bench-voice && build/bench/voice/qvn-bench-voice
#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <zlib.h>

#include "base/digest.h"
#include "core/voice/untar-gz.h"

namespace fs = std::filesystem;

namespace {

double seconds(const std::function<void()>& f) {
  const auto t = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Takes the fastest run, the one least disturbed by other work on the machine. The starting value
// only has to be larger than any real time.
double best(int runs, const std::function<void()>& f) {
  double b = 1e9;
  for (int i = 0; i < runs; ++i) b = std::min(b, seconds(f));
  return b;
}

// Text-like bytes that compress about as well as the dictionary does.
std::string filler(size_t n, std::mt19937& rng) {
  static const char* words[] = {"かな", "漢字", "名詞", "動詞", ",", "*", "0123", "4567", "\n", "助詞", "記号"};
  std::string s;
  // The last round of the loop can overshoot n by up to six bytes (a six-byte word and one random
  // byte, starting from n - 1), so the margin avoids a reallocation.
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % 11];
    // About one word in four is followed by a random byte; plain repetition of eleven words would
    // compress far better.
    if (rng() % 4 == 0) s += static_cast<char>(rng());
  }
  // Cuts the overshoot, possibly in the middle of a UTF-8 character, so that the size matches the
  // tar header exactly.
  s.resize(n);
  return s;
}

// Builds one 512-byte ustar header. Each replace swaps in as many bytes as it takes out, so the
// field offsets hold; fields not written stay zero. The name has to fit the 100-byte name field.
std::string header(const std::string& name, size_t size, char type) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%07o", 0644);
  h.replace(100, 8, std::string(buf) + '\0');
  // Sizes are octal text, eleven digits and a NUL: 5600 becomes 00000012740.
  std::snprintf(buf, sizeof buf, "%011zo", size);
  h.replace(124, 12, std::string(buf) + '\0');
  h[156] = type;
  // The length is passed because the text contains a NUL. The literal is split so that the zeros
  // of the version are not read as part of the octal escape.
  h.replace(257, 8,
            std::string("ustar\0"
                        "00",
                        8));
  // The checksum is taken with its own field filled with spaces, so this comes after every other
  // field is set and before the sum.
  h.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(buf, sizeof buf, "%06o", sum);
  // The checksum field has its own layout: six octal digits, a NUL, then a space.
  h.replace(148, 8, std::string(buf, 6) + '\0' + ' ');
  return h;
}

// A failed command ends the benchmark, so its short run time cannot pass for a fast result.
void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / "qvn-voice-bench";
  fs::remove_all(work);
  fs::create_directories(work);
  // The fixed seed gives the same file contents on every run of the benchmark.
  std::mt19937 rng(7);

  // About 107 MB in the dictionary's handful of files.
  const std::pair<const char*, size_t> files[] = {{"sys.dic", 103'000'000}, {"matrix.bin", 3'700'000},
                                                  {"char.bin", 520'000},    {"unk.dic", 5'600},
                                                  {"left-id.def", 80'000},  {"right-id.def", 80'000}};
  {
    gzFile gz = gzopen((work / "dic.tar.gz").c_str(), "wb6");
    const std::string dirName = "open_jtalk_dic_utf_8-1.11/";
    std::string h = header(dirName, 0, '5');
    gzwrite(gz, h.data(), 512);
    for (const auto& [name, size] : files) {
      h = header(dirName + name, size, '0');
      gzwrite(gz, h.data(), 512);
      const std::string data = filler(size, rng);
      gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
      // Tar data fills whole 512-byte blocks. For 5600 bytes the remainder is 480, so 32 zero
      // bytes follow; the outer modulo turns a full 512 into 0 when the size already fits.
      const std::string pad((512 - size % 512) % 512, '\0');
      gzwrite(gz, pad.data(), static_cast<unsigned>(pad.size()));
    }
    // Two zero blocks mark the end of a tar archive.
    const std::string end(1024, '\0');
    gzwrite(gz, end.data(), 1024);
    gzclose(gz);
  }
  {
    // The enclosing block closes the stream, so the whole file is written out before it is hashed.
    std::ofstream model(work / "0.vvm", std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (size_t done = 0; done < 59'308'488; done += chunk.size()) {
      for (auto& c : chunk) c = static_cast<char>(rng());
      model.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), 59'308'488 - done)));
    }
  }
  std::printf("archive: %.1f MB compressed\n", fs::file_size(work / "dic.tar.gz") / 1e6);

  const std::string archive = (work / "dic.tar.gz").string();
  // Removing the earlier output is inside the timed part for both sides, so it weighs on both
  // figures.
  const double ours = best(3, [&] {
    fs::remove_all(work / "ours");
    qvn::untarGz(archive, (work / "ours").string());
  });
  const double tar = best(3, [&] {
    fs::remove_all(work / "tar");
    fs::create_directories(work / "tar");
    run("tar -xzf '" + archive + "' -C '" + (work / "tar").string() + "'");
  });
  std::printf("unpack: ours %.3f s, tar -xzf %.3f s, ratio %.2f (goal 1.2)\n", ours, tar, ours / tar);

  const std::string model = (work / "0.vvm").string();
  std::optional<std::string> digest;
  const double hash = best(5, [&] { digest = qvn::Digest::fileSha256(model); });
  // This time includes starting a shell and the openssl process, which the in-process hash does
  // not need.
  const double ssl = best(5, [&] { run("openssl dgst -sha256 '" + model + "' >/dev/null"); });
  std::printf("sha-256: ours %.3f s, openssl dgst %.3f s, ratio %.2f (goal 1.1)\n", hash, ssl, hash / ssl);
  fs::remove_all(work);
  return 0;
}
