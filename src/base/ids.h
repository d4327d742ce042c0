// Random identifiers and the clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvn::Rules {

// n bytes from the system's secure generator as 2n lower-case hex digits.
std::string randomHex(std::size_t n);

// Wall-clock milliseconds since 1970; 0 for a clock before 1970.
std::uint64_t nowMs();

// A fresh random UUID in canonical upper-case form.
std::string uuidUpper();

}  // namespace qvn::Rules
