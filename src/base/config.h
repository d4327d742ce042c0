// Build-time constants and the few values derived once at run time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "build-config.h"

namespace qvn::Config {

inline constexpr const char* version = build::version;
inline constexpr bool isRelease = build::release;
inline constexpr bool autotest = build::autotest;
inline constexpr bool qaLog = build::qaLog;
// The update feed and its signing key; empty when the build has none.
inline constexpr const char* updateFeed = build::updateFeed;
inline constexpr const char* updateKey = build::updateKey;

inline constexpr double watchSeconds = 12.0;
inline constexpr double remindTick = 60.0;
inline constexpr double remindUnit = 3600.0;

// The application identifier: names the data folder, the desktop entry and the
// D-Bus name. Fixed at build time on Linux (there is no bundle to ask).
const std::string& bundleID();

// The only origin the main window loads and serves.
const std::string& origin();

// $XDG_DATA_HOME/<bundle id>; only named here, writers create it.
const std::filesystem::path& dataDir();

// $XDG_CACHE_HOME/<bundle id>.
const std::filesystem::path& cacheDir();

// The process environment, read afresh; an empty value counts as absent.
// Callers decide whether a build setting lets them look at all.
std::optional<std::string> env(const char* name);

// The program's own folders: bundled resources (page scripts, offline page,
// icon), the web-process extensions of the main view and of the site browser,
// and the speech library. Beside the
// executable in the build tree, else in the installed layout found from the
// executable's folder.
std::filesystem::path resourceDir();
std::filesystem::path webExtensionDir();
std::filesystem::path siteWebExtensionDir();
std::filesystem::path voicevoxDir();
// Whether those folders are the build tree's (the program runs uninstalled).
bool fromBuildTree();

// The folder of the running executable ("" when it cannot be read).
std::filesystem::path exeDir();

}  // namespace qvn::Config
