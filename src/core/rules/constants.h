// Fixed schemes and origins of the shell's address rules.
#pragma once

#include <cstdint>
#include <string>

#include "build-config.h"

namespace qvn::Rules {

// Reverse-DNS identifier of the application; the sign-in callback scheme.
inline const std::string scheme = build::callbackScheme;
inline const std::string callback = scheme + "://auth-callback";
inline const std::string authOrigin = build::authOrigin;
// The production web app's origin. The main window's origin (Config::origin)
// equals it except in the scripted self-check build.
inline const std::string prodOrigin = build::prodOrigin;
inline const std::string shellScheme = "qvn-shell";
inline constexpr std::uint64_t authTTLms = 600000;

}  // namespace qvn::Rules
