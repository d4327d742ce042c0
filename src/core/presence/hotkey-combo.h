// The global hotkey's text ("CmdOrCtrl+Shift+Y") read into a key code and a
// modifier mask. Codes and masks are the application's own stable numbering
// (the virtual key codes of an ANSI layout, the classic modifier bits); the
// X11 layer maps them to key symbols only where the key is grabbed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qvn::HotkeySpec {

inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;

struct Key {
  std::uint32_t key = 0;
  std::uint32_t mods = 0;
  bool operator==(const Key&) const = default;
};

// The code of an upper-case key name (A-Z, 0-9, SPACE), or nothing.
std::optional<std::uint32_t> keyCode(std::string_view name);
// The key name of a code, or nothing (the inverse of keyCode).
std::optional<std::string_view> keyName(std::uint32_t code);

// Exactly one key and at least one modifier, pieces split at "+", trimmed of
// blanks and tabs, any letter case and order; anything else gives nothing.
std::optional<Key> parse(std::string_view text);

}  // namespace qvn::HotkeySpec
