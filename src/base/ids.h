// Random identifiers from the system's secure generator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvn::Ids {

// n bytes from the system's secure generator as 2n lower-case hex digits.
std::string randomHex(std::size_t n);

// A fresh random UUID in canonical upper-case form.
std::string uuidUpper();

}  // namespace qvn::Ids
