// Fuzz target of the unpacker. The first byte picks the path: 0 feeds the rest to the tar
// reader as it is, 1 deflates it and wraps it as gzip first, anything else hands the
// rest over as a gzip file. Whatever the input, nothing may appear outside the folder.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/voice/tar-writer.h"
#include "core/voice/untar-gz.h"

namespace fs = std::filesystem;

namespace {

const fs::path& work() {
  // Never destroyed, so the clean-up at exit can still name it.
  static const fs::path& dir = *new fs::path([] {
    const char* base = std::getenv("QVN_FUZZ_DIR");
    fs::path d =
        fs::path(base ? base : fs::temp_directory_path().string()) / ("qvn-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d / "box");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(work(), ec);
    });
    return d;
  }());
  return dir;
}

std::string gzipWrap(const uint8_t* p, size_t n) {
  std::string g = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, 3};
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, n) + 16, '\0');
  z.next_in = const_cast<Bytef*>(p);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return g + out + std::string(8, '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fs::path box = work() / "box";
  const fs::path out = box / "out";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out, ec);
  const uint8_t mode = data[0];
  ++data;
  --size;
  qvn::UnpackLimits limits;
  limits.maxBytes = 1 << 20;
  limits.maxStreamBytes = 8 << 20;
  limits.maxEntries = 1000;
  try {
    if (mode == 0) {
      qvn::TarWriter w(out.string(), limits);
      w.feed(data, size);
    } else {
      const std::string gz = mode == 1 ? gzipWrap(data, size) : std::string(reinterpret_cast<const char*>(data), size);
      const fs::path archive = work() / "in.gz";
      std::ofstream(archive, std::ios::binary | std::ios::trunc)
          .write(gz.data(), static_cast<std::streamsize>(gz.size()));
      qvn::untarGz(archive.string(), out.string(), limits);
    }
  } catch (const qvn::ZundaFail&) {
  }
  for (const auto& entry : fs::directory_iterator(box)) {
    if (entry.path().filename() != "out") {
      std::fprintf(stderr, "written outside the folder: %s\n", entry.path().c_str());
      std::abort();
    }
  }
  return 0;
}
