/*
 * Builds a set of host names from list files and a comma-separated text, and answers whether a
 * host or one of its parents is in it. load reads each file, splits it into lines and passes them
 * to add, which cleans and stores the names; the pieces of the extra text take the same path.
 * contains puts the asked host through the same lower-casing and ASCII mapping as add, since the
 * set is searched by exact string: a change to one side must be made on the other.
 */
#include "core/agent/blocklist.h"

#include <glib.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <iostream>

#include "base/files.h"
#include "base/text.h"
#include "core/agent/host-ascii.h"

namespace qvn {
namespace {

std::string trimmedLower(const std::string& line) { return Text::lower(Text::trimHorizontal(line)); }

// Steps by whole code points, so a surrogate pair is read once. u_isspace also catches line
// breaks, which can still stand inside a piece of the extra text, as that is split only at commas.
bool hasSpace(const std::string& s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    char32_t c = u.char32At(i);
    if (u_isblank(c) || u_isspace(c)) return true;
  }
  return false;
}

std::string lowerNoDot(std::string_view host) {
  // The length is passed along because a string_view need not end in NUL.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(host.data(), int32_t(host.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// Entries and asked hosts meet in the ASCII form WebKit loads; a name that
// cannot be mapped is compared as written.
std::string comparable(std::string name) {
  if (auto ascii = HostASCII::map(name)) return std::move(*ascii);
  return name;
}

// Lines at every line break: LF, VT, FF, CR, CR LF, NEL, LS, PS; empty lines dropped.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) lines.push_back(cur);
    cur.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // CR LF flushes twice; the second flush finds `cur` empty and adds nothing.
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      flush();
      continue;
    }
    // NEL is C2 85 in UTF-8, LS and PS are E2 80 A8 and E2 80 A9. The text is valid UTF-8 by now,
    // so these bytes cannot match in the middle of another character.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      flush();
      ++i;
      continue;
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      flush();
      i += 2;
      continue;
    }
    cur += text[i];
  }
  // The last line may have no break after it.
  flush();
  return lines;
}

// Regular files only, opened without blocking, capped, UTF-8; anything else is
// skipped with a line on standard error.
std::optional<std::string> readListFile(const std::filesystem::path& file) {
  auto read = Files::read(file, {Blocklist::maxFileBytes, true});
  // GLib's check also refuses NUL bytes, so a file holding one is skipped as not UTF-8.
  if (read.bytes && g_utf8_validate_len(read.bytes->data(), read.bytes->size(), nullptr)) return read.bytes;
  const char* why = read.fail == Files::ReadFail::notRegular ? "普通のファイルではありません"
                    : read.fail == Files::ReadFail::tooLarge ? "大きすぎます"
                    : read.bytes                             ? "UTF-8 の文字ではありません"
                                                             : "読めません";
  std::cerr << "[qvn] 危険なサイトの一覧を飛ばしました（" << why << "）: " << file.filename().string() << std::endl;
  return std::nullopt;
}

}  // namespace

void Blocklist::add(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    std::string t = trimmedLower(line);
    // The empty test must come first, as t[0] and t.back() need a character. A name followed by a
    // remark, such as "a.example # note", holds a blank and is skipped whole.
    if (t.empty() || t[0] == '#' || t.find('/') != std::string::npos || hasSpace(t)) continue;
    if (t.back() == '.') t.pop_back();
    hosts.insert(comparable(std::move(t)));
  }
}

bool Blocklist::contains(std::string_view host) const {
  std::string h = comparable(lowerNoDot(host));
  // The full name is looked up first, so a listed single label such as "localhost" matches only
  // itself.
  if (hosts.count(h)) return true;
  std::vector<std::string> labels;
  std::size_t start = 0;
  while (start <= h.size()) {
    auto dot = h.find('.', start);
    std::string piece = h.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!piece.empty()) labels.push_back(piece);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Drops labels from the left while at least two remain: "a.b.example" tries "b.example" and
  // stops before "example". The bound is written as an addition after the subtraction so that an
  // empty label list gives 0 and the loop does not run.
  for (std::size_t first = 1; labels.size() - first + 1 >= 3 && first < labels.size(); ++first) {
    std::string rest;
    for (std::size_t i = first; i < labels.size(); ++i) rest += (i > first ? "." : "") + labels[i];
    if (hosts.count(rest)) return true;
  }
  return false;
}

Blocklist Blocklist::load(const std::filesystem::path& dir, const std::optional<std::string>& extra) {
  Blocklist list;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // A folder that cannot be opened is passed over, and `extra` is still read below.
  if (!ec) {
    for (const auto& entry : it) {
      std::string name = entry.path().filename().string();
      // The size test keeps size() - 4 from wrapping below zero. The ending is compared with case,
      // so "A.TXT" is not read.
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
      auto text = readListFile(entry.path());
      if (!text) continue;
      list.add(splitLines(*text));
    }
  }
  if (extra) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // `start` may equal the size after a trailing comma; substr then gives an empty piece, which
    // is dropped.
    while (start <= extra->size()) {
      auto comma = extra->find(',', start);
      std::string piece = extra->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!piece.empty()) pieces.push_back(piece);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    list.add(pieces);
  }
  return list;
}

}  // namespace qvn
