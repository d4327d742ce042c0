/*
 * Decides named checks from the page's report and records them. The helpers test that a member
 * exists and has the right kind before reading it, so an incomplete report fails checks instead of
 * throwing.
 */
#include "autotest/runner/auto-page-checks.h"

#include <string>

namespace qvn::AutoTest {
namespace {

using nlohmann::json;

// Wanting false still needs the member to be there: {"bridge": false} matches false, an empty
// object does not.
bool isBool(const json& obj, const char* key, bool want) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>() == want;
}

bool textIs(const json& obj, const char* key, const std::string& want) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() && it->get<std::string>() == want;
}

// A member as an object; missing or of another kind counts as the empty object.
json objectAt(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? *it : json::object();
}

}  // namespace

void pageBridgeChecks(Record& r, const json& qa) {
  r.check("a_bridge_present", isBool(qa, "present", true));
  r.check("a_platform_tauri", textIs(qa, "platform", "tauri"));
  // The label is part of the check's name as well as the expected value, here "a_shell_linux".
  r.check(std::string("a_shell_") + shellKind, textIs(qa, "shell", shellKind));
  r.check("a_frozen_and_hidden_hook", isBool(qa, "frozen", true) && isBool(qa, "hookEnumerable", false));
}

void frameChecks(Record& r, const json& qa) {
  json frames = objectAt(qa, "frames");
  json same = objectAt(frames, "same");
  json other = objectAt(frames, "other");
  r.check("c_iframe_same_origin_no_bridge", !same.empty() && isBool(same, "bridge", false));
  r.check("c_iframe_other_origin_no_bridge", !other.empty() && isBool(other, "bridge", false));
  // Both iframes must report the refusal; silence from either one fails the check.
  r.check("c_iframe_calls_refused", isBool(same, "refused", true) && isBool(other, "refused", true));
}

}  // namespace qvn::AutoTest
