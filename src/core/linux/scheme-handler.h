// The desktop hands addresses of the sign-in callback scheme to this program:
// the browser opens <scheme>://..., the default handler of
// "x-scheme-handler/<scheme>" is launched and forwards it to the running copy.
#pragma once

#include <filesystem>
#include <string>

namespace qvn::SchemeHandler {

// True when the default handler of the scheme runs `program`, or now does:
// our installed desktop entry is made the default when it runs this program,
// else (a program started from its build tree) an entry of our own naming it
// is written to the user's applications folder and made the default. Inside a
// sandbox the sandbox's own entry is left to declare it.
bool ensure(const std::string& scheme, const std::string& bundleID, const std::filesystem::path& program);

// The desktop entry written for a program that has no installed one.
std::string entryText(const std::string& scheme, const std::filesystem::path& program);

// Where that entry goes: the user's applications folder, "<bundle id>.signin.desktop".
std::filesystem::path entryPath(const std::string& bundleID);

}  // namespace qvn::SchemeHandler
