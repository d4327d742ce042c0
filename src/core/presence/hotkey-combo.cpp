/*
 * Turns hotkey text into a key code and a modifier mask by linear search in two constant tables.
 * parse() upper-cases and trims each piece, tries it as a modifier first and passes anything else
 * to keyCode(); keyName() reads the same key table backwards. No state is kept between calls.
 */
#include "core/presence/hotkey-combo.h"

#include <array>
#include <string>

#include "base/text.h"

namespace qvn::HotkeySpec {
namespace {

struct Named {
  std::string_view name;
  std::uint32_t code;
};

// Codes must stay unique, because keyName() returns the first match. A has code 0, so zero cannot
// stand for "no key"; the lookups return an optional for that reason.
constexpr std::array<Named, 37> kKeys{{
    {"A", 0},  {"B", 11}, {"C", 8},  {"D", 2},  {"E", 14}, {"F", 3},  {"G", 5},      {"H", 4},  {"I", 34}, {"J", 38},
    {"K", 40}, {"L", 37}, {"M", 46}, {"N", 45}, {"O", 31}, {"P", 35}, {"Q", 12},     {"R", 15}, {"S", 1},  {"T", 17},
    {"U", 32}, {"V", 9},  {"W", 13}, {"X", 7},  {"Y", 16}, {"Z", 6},  {"0", 29},     {"1", 18}, {"2", 19}, {"3", 20},
    {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"SPACE", 49},
}};

constexpr std::array<Named, 10> kMods{{
    // "CmdOrCtrl" means the platform's primary modifier, which is Command in
    // this numbering; the X11 layer turns Command into Control.
    {"CMDORCTRL", command},
    {"COMMANDORCONTROL", command},
    {"CMD", command},
    {"COMMAND", command},
    {"SUPER", command},
    {"CTRL", control},
    {"CONTROL", control},
    {"SHIFT", shift},
    {"ALT", option},
    {"OPTION", option},
}};

std::string upperTrimmed(std::string_view piece) { return Text::asciiUpper(Text::trimBlanks(piece)); }

}  // namespace

std::optional<std::uint32_t> keyCode(std::string_view name) {
  for (const auto& k : kKeys)
    if (k.name == name) return k.code;
  return std::nullopt;
}

std::optional<std::string_view> keyName(std::uint32_t code) {
  for (const auto& k : kKeys)
    if (k.code == code) return k.name;
  return std::nullopt;
}

std::optional<Key> parse(std::string_view text) {
  std::optional<std::uint32_t> key;
  std::uint32_t mods = 0;
  bool anyPiece = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t plus = text.find('+', start);
    std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // Moving past the end stops the loop after the last piece. A start equal to the size still
    // runs once, for the empty piece after a trailing "+".
    start = plus == std::string_view::npos ? text.size() + 1 : plus + 1;
    if (raw.empty()) continue;  // "Cmd++Y" reads as Cmd and Y
    anyPiece = true;
    std::string piece = upperTrimmed(raw);
    bool isMod = false;
    for (const auto& m : kMods)
      if (m.name == piece) {
        // Aliases and repeats merge in the mask: "Cmd+Super+Y" sets 0x100 just once.
        mods |= m.code;
        isMod = true;
        break;
      }
    if (isMod) continue;
    if (key) return std::nullopt;  // a second key
    auto code = keyCode(piece);
    if (!code) return std::nullopt;
    key = code;
  }
  // "CmdOrCtrl+Shift+Y" arrives here with key 16 and mods 0x100 | 0x200 = 0x300; "Y" alone fails
  // because mods is 0.
  if (!anyPiece || !key || mods == 0) return std::nullopt;
  return Key{*key, mods};
}

}  // namespace qvn::HotkeySpec
