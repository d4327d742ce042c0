// The sign-in trace: a rolling log of the handoff's steps in auth-trace.jsonl
// whose every field is reduced to a short safe word, so that no code, address
// or other free text is ever recorded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace qvn::AuthTrace {

inline constexpr std::size_t keepLines = 200;

// "redacted" when the text holds any of ":/?=&#@%+", white space or a control
// character; else its ASCII letters, digits and "_-." lower-cased and cut to
// 48; "none" when nothing is left.
std::string sanitize(std::string_view text);

// One compact JSON object with the keys "at", "detail", "stage", "via" in
// that order; `at` keeps only digits and "-:T+.Z", at most 40 of them.
std::string line(std::string_view at, std::string_view stage, std::string_view via, std::string_view detail);

// Adds the line after the file's newest 199 lines and rewrites the file whole
// and owner-only. A missing, unreadable or foreign file counts as empty.
bool append(const std::filesystem::path& file, const std::string& line);

// The local time as an RFC 3339 date-time without fractions ("Z" for UTC).
std::string now();

}  // namespace qvn::AuthTrace
