#include "core/backup/snapshot-check.h"

#include <glib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/hex.h"
#include "core/backup/backup-kind.h"

namespace qvn::Backup {
namespace {

// One pass over the whole text as strict JSON (RFC 8259: no comments, no
// trailing commas, paired surrogate escapes), keeping only the top-level
// "format" and "origin" strings. Nothing of the rest is copied, so a snapshot
// of the full size is checked quickly and without a second copy in memory.
class Scan {
 public:
  Scan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<std::string> format, origin;

  bool run() {
    ws();
    if (p_ == end_ || *p_ != '{') return false;
    if (!value()) return false;
    ws();
    return p_ == end_;
  }

 private:
  const char* p_;
  const char* end_;
  enum class In { object, array };
  std::vector<In> stack_;

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool eat(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int h = Hex::digit(p_[i]);
      if (h < 0) return false;
      out = out * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }

  // A string at p_ (on its opening quote); its decoded text into `out` when asked.
  bool string(std::string* out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      if (out) out->append(run, p_);
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_++ == '"') return true;
      if (p_ == end_) return false;
      char e = *p_++;
      unsigned cp = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          cp = static_cast<unsigned char>(e);
          break;
        case 'b':
          cp = '\b';
          break;
        case 'f':
          cp = '\f';
          break;
        case 'n':
          cp = '\n';
          break;
        case 'r':
          cp = '\r';
          break;
        case 't':
          cp = '\t';
          break;
        case 'u': {
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          break;
        }
        default:
          return false;
      }
      if (out) {
        char buf[8];
        out->append(buf, static_cast<std::size_t>(g_unichar_to_utf8(cp, buf)));
      }
    }
  }

  bool digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start;
  }
  bool number() {
    const char* start = p_;
    eat('-');
    if (p_ == end_) return false;
    if (*p_ == '0') ++p_;
    else if (!digits()) return false;
    bool plain = true;
    if (eat('.')) {
      plain = false;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      plain = false;
      ++p_;
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    // A number too large for a double (1e999) is refused, as the JSON readers do.
    if (plain && p_ - start <= 19) return true;
    std::string text(start, p_);
    return std::isfinite(g_ascii_strtod(text.c_str(), nullptr));
  }
  bool word(const char* w) {
    std::size_t n = std::strlen(w);
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Values without recursion: containers keep their kind on stack_.
  bool value() {
    std::optional<std::string>* header = nullptr;  // the member a top-level value fills
    for (;;) {
      ws();
      if (p_ == end_) return false;
      bool scalarDone = true;
      switch (*p_) {
        case '{':
        case '[': {
          const bool object = *p_ == '{';
          ++p_;
          if (header) header->reset();
          header = nullptr;
          stack_.push_back(object ? In::object : In::array);
          ws();
          if (eat(object ? '}' : ']')) {
            stack_.pop_back();
            break;
          }
          if (object && !key(header)) return false;
          scalarDone = false;
          break;
        }
        case '"': {
          std::string text;
          if (!string(header ? &text : nullptr)) return false;
          if (header) *header = std::move(text);
          break;
        }
        case 't':
          if (!word("true")) return false;
          if (header) header->reset();
          break;
        case 'f':
          if (!word("false")) return false;
          if (header) header->reset();
          break;
        case 'n':
          if (!word("null")) return false;
          if (header) header->reset();
          break;
        default:
          if (!number()) return false;
          if (header) header->reset();
      }
      if (!scalarDone) continue;
      // After a value: close containers or go on to the next member.
      header = nullptr;
      for (;;) {
        if (stack_.empty()) return true;
        ws();
        const In in = stack_.back();
        if (eat(',')) {
          if (in == In::object && !key(header)) return false;
          break;
        }
        if (!eat(in == In::object ? '}' : ']')) return false;
        stack_.pop_back();
      }
    }
  }

  // A member name and its colon; names the header slot for a top-level member.
  bool key(std::optional<std::string>*& header) {
    ws();
    if (p_ == end_ || *p_ != '"') return false;
    const bool top = stack_.size() == 1;
    std::string name;
    if (!string(top ? &name : nullptr)) return false;
    ws();
    if (!eat(':')) return false;
    header = !top ? nullptr : name == "format" ? &format : name == "origin" ? &origin : nullptr;
    return true;
  }
};

}  // namespace

std::optional<std::string> validate(std::string_view text, std::string_view origin) {
  if (text.size() > maxBytes) return "TOO_LARGE";
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return "FORMAT";
  Scan scan(text);
  if (!scan.run() || !scan.format || !scan.origin) return "FORMAT";
  if (*scan.format != format) return "FORMAT";
  if (*scan.origin != origin) return "ORIGIN";
  return std::nullopt;
}

}  // namespace qvn::Backup
