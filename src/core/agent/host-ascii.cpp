/*
 * Maps a host name to its ASCII form with ICU. One shared mapper is opened on first use, and `map`
 * accepts the result only if ICU reports neither a failure nor an error bit outside the ignored
 * set.
 */
#include "core/agent/host-ascii.h"

#include <unicode/uidna.h>

#include <cstdint>

namespace qvn::HostASCII {
namespace {

// Opened once; ICU's UTS #46 object is immutable and may be shared by threads.
const UIDNA* mapper() {
  // A failed open is kept as null for the process, so later calls to `map` also give nothing.
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &err);
    return U_FAILURE(err) ? nullptr : made;
  }();
  return idna;
}

}  // namespace

std::optional<std::string> map(std::string_view host) {
  const UIDNA* idna = mapper();
  if (!idna) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // A 10-byte host gets 104 bytes; a result that still does not fit shows as a failure in `err`.
  std::string out(host.size() * 4 + 64, '\0');
  int32_t n =
      uidna_nameToASCII_UTF8(idna, host.data(), int32_t(host.size()), out.data(), int32_t(out.size()), &info, &err);
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(err) || (info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(std::size_t(n));
  return out;
}

}  // namespace qvn::HostASCII
