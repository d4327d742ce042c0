// Limits and pure rules of the agent's folder tools: file kinds, secret
// names, the page's relative paths, folders too wide to grant, containment.
// No state, no file access; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::AgentRules {

inline constexpr std::int64_t maxFileBytes = 52'428'800;
inline constexpr std::int64_t maxImageBytes = 20'971'520;
inline constexpr std::int64_t maxRangeFileBytes = 1'073'741'824;
inline constexpr std::int64_t maxRangeBytes = 4'194'304;
inline constexpr std::int64_t maxTextChars = 2'000'000;
inline constexpr std::int64_t maxListed = 5'000;
inline constexpr std::int64_t maxVisited = 50'000;
inline constexpr std::int64_t maxDepth = 8;
inline constexpr std::int64_t maxFolders = 20;
inline constexpr std::int64_t maxPathChars = 1'024;

inline constexpr const char* secretText = "SECRET: 秘密の物として除いているファイルです";
inline constexpr const char* wideText = "WIDE: 広すぎるフォルダです。材料の入ったフォルダを選んでください";

// A limit in whole MiB as messages show it ("50", "20", "1024", "4").
std::string mib(std::int64_t bytes);

// The text after the last "/" (all of it without one).
std::string lastComponent(std::string_view path);

// "text", "pdf" or "image" from the lower-cased extension of the last
// component; nothing for any other name.
std::optional<std::string> kind(std::string_view nameOrPath);

// One path component that counts as secret (hidden names, keys, credentials,
// tokens). Lower-cased by full Unicode case folding, so "api_\u212Aey.txt"
// (Kelvin sign) is caught too. A name that is not UTF-8 is judged on its bytes.
bool excludedName(std::string_view name);

// The page's relative path: PATH or SECRET refusal texts, nothing when acceptable.
std::optional<std::string> relPathProblem(std::string_view path);

// Standard form of a path: empty and "." components go, ".." removes the one
// before it (above "/" stays "/"), no trailing "/". Links are left alone.
std::string standardPath(std::string_view path);
// The same after a leading "~" has become `home`.
std::string standardize(std::string_view path, std::string_view home);

// The folders too wide to grant, in standard form: the root, the system's top
// folders, the user's home and the folders that only hold other people's or
// other disks' folders. `user` names /media/<user> and /run/media/<user>;
// empty: the login name.
std::vector<std::string> wideFolders(std::string_view home, std::string_view user = {});

// WIDE when the folder's standard form is one of `wide`. Compared as text:
// give the folder's real path and the wide folders' real paths too (see
// core/agent/wide-folders.h), or a link would name a wide folder unnoticed.
std::optional<std::string> rootProblem(std::string_view folder, const std::vector<std::string>& wide);
// The same against wideFolders(home, user), "~" in `folder` standing for home.
std::optional<std::string> rootProblem(std::string_view folder, std::string_view home, std::string_view user = {});

// The path is the root or below it; compared as bytes, as Linux names are.
bool inside(std::string_view path, std::string_view root);

}  // namespace qvn::AgentRules
