// Making and reading the bridge's messages (see wire.h) without parsing a
// GVariant format string on every call.
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/bridge/beside.h"

namespace qvn::Wire {

// Page to view. Takes the two texts (g_free'd) and `beside`, an "a(stt)"
// value or nullptr for none.
GVariant* newCall(char* body, bool mainFrame, char* origin, GVariant* beside);

// Views into `params`, valid while it lives.
struct Call {
  std::string_view body;
  bool mainFrame = false;
  std::string_view origin;
  std::vector<Beside::Part> beside;
};
std::optional<Call> readCall(GVariant* params);

// View to page. `member`, or nullptr for none: the value's member whose text
// is the reply's sealed file.
GVariant* newReply(const char* value, const char* error, bool valueIsText, const char* member = nullptr);
struct Reply {
  const char* value = nullptr;
  const char* error = nullptr;
  bool valueIsText = false;
  const char* member = nullptr;
};
std::optional<Reply> readReply(GVariant* params);

}  // namespace qvn::Wire
