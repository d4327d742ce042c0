/*
 * Builds the script that passes an event to the page. emitScript quotes the nonce and the name
 * through literal and leaves the payload as it came.
 */
#include "core/shell/page-events.h"

#include <cstdio>

#include "base/text.h"

namespace qvn::PageEvents {

std::string literal(std::string_view text) {
  if (!Text::validUtf8(text)) return "\"\"";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    // Where char is signed, bytes of 0x80 and above would be negative and be taken for control
    // characters below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        // Escaping the slash keeps "</script>" from ever appearing in the literal.
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string emitScript(std::string_view nonce, std::string_view name, std::string_view payloadJson) {
  std::string s = "window.__qvnShellEmit && window.__qvnShellEmit(";
  s += literal(nonce);
  s += ", ";
  s += literal(name);
  s += ", ";
  // The payload goes in unescaped, so the caller must pass finished JSON.
  s += payloadJson;
  s += ")";
  return s;
}

}  // namespace qvn::PageEvents
