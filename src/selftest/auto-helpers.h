// Small pure helpers of the scripted self-check's scenario steps.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::AutoTest {

// The text as one JSON string literal, quotes included, "/" escaped too, safe
// to splice into a page script; the empty text when it is not UTF-8.
std::string literal(std::string_view text);

// "host:port" of a URL, port 0 when it names none; the empty text for nothing,
// the empty text or text that is no URL reference.
std::string hostPort(const std::optional<std::string>& url);

// Permission bits & 0777 of the item itself (a link is not followed); 0 when
// its attributes cannot be read.
int perm(const std::filesystem::path& item);

}  // namespace qvn::AutoTest
