#include "base/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/hex.h"
#include "base/lazy-library.h"

namespace qvn::Digest {
namespace {

// libcrypto is loaded on the first digest, not linked: its thousands of
// symbol relocations cost the loader several milliseconds in every process
// that links this file (the web process's extensions too), and start-up
// digests nothing before the page answers. Without the library no digest
// can be made, which no caller could work around: the program stops saying so.
struct Crypto {
  decltype(&::EVP_Digest) digest;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_MD_CTX_new) ctxNew;
  decltype(&::EVP_MD_CTX_free) ctxFree;
  decltype(&::EVP_DigestInit_ex) init;
  decltype(&::EVP_DigestUpdate) update;
  decltype(&::EVP_DigestFinal_ex) finish;
};

template <typename F>
void bindCrypto(LazyLibrary& lib, F& fn, const char* name) {
  fn = lib.find<F>(name);
  if (fn) return;
  if (lib.handle()) std::fprintf(stderr, "[qvn] libcrypto: %s\n", name);
  std::abort();
}

const Crypto& crypto() {
  static const Crypto loaded = [] {
    static LazyLibrary lib("libcrypto.so.3", "libcrypto");
    Crypto c{};
    bindCrypto(lib, c.digest, "EVP_Digest");
    bindCrypto(lib, c.sha256, "EVP_sha256");
    bindCrypto(lib, c.ctxNew, "EVP_MD_CTX_new");
    bindCrypto(lib, c.ctxFree, "EVP_MD_CTX_free");
    bindCrypto(lib, c.init, "EVP_DigestInit_ex");
    bindCrypto(lib, c.update, "EVP_DigestUpdate");
    bindCrypto(lib, c.finish, "EVP_DigestFinal_ex");
    return c;
  }();
  return loaded;
}

}  // namespace

std::string sha256Hex(std::string_view text) {
  const Crypto& c = crypto();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  c.digest(text.data(), text.size(), md, &len, c.sha256(), nullptr);
  return Hex::lower(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::optional<std::string> fileSha256(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  const Crypto& c = crypto();
  std::unique_ptr<EVP_MD_CTX, decltype(c.ctxFree)> ctx(c.ctxNew(), c.ctxFree);
  bool ok = ctx && c.init(ctx.get(), c.sha256(), nullptr) == 1;
  std::vector<unsigned char> slice(1 << 20);
  while (ok) {
    const ssize_t n = ::read(fd, slice.data(), slice.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = c.update(ctx.get(), slice.data(), static_cast<size_t>(n)) == 1;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ok || c.finish(ctx.get(), md, &len) != 1) return std::nullopt;
  return Hex::lower(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace qvn::Digest
