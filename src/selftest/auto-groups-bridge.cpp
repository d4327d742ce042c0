#include "selftest/auto-groups-bridge.h"

#include "shell/shell.h"

namespace qvn::AutoTest {
namespace {

using nlohmann::json;

bool isTrue(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

bool isFalse(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && !it->get<bool>();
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

// The status error of set_status: only this text shows that the status check,
// and not a missing handler or the gate, refused the message.
constexpr const char* statusRefusal = "進捗の形が正しくありません";

}  // namespace

Task<> groupA(Run& run) {
  run.check("a_bridge_present", isTrue(run.qa, "present"));
  run.check("a_platform_tauri", textIs(run.qa, "platform", "tauri"));
  run.check(std::string("a_shell_") + shellKind, textIs(run.qa, "shell", shellKind));
  run.check("a_frozen_and_hidden_hook", isTrue(run.qa, "frozen") && isFalse(run.qa, "hookEnumerable"));
  co_return;
}

Task<> groupB(Run& run) {
  Shell& shell = run.shell;
  run.check("b_set_status", co_await until(8, [&shell] {
    return shell.status().answers == 3 && shell.status().goals.size() == 1;
  }));
  run.check("b_page_ok", co_await until(5, [&shell] { return shell.lastOk() != 0; }));

  std::string refresh = co_await jsText(
      run.shell, "try { await window.QvnDesktop.refreshStatus(); return 'ok' } catch (e) { return 'ng:' + e.message }");
  run.check("b_refresh_status_resolves", refresh == "ok");

  // Straight to the native post, past the page-side bridge object: it passes the
  // gate (main frame of the own page), so only the status check may refuse it.
  std::string bad = co_await jsText(run.shell, std::string(
      "try { await ") + nativePost + "({cmd:'set_status', args:{status:{day:'x'}}}); return 'accepted' }"
      " catch (e) { return 'refused:' + e.message }");
  run.check("b_bad_status_refused", bad == std::string("refused:") + statusRefusal);
  run.note("b", {{"refresh", refresh}, {"bad_status", bad}});
}

Task<> groupC(Run& run) {
  json frames = objectAt(run.qa, "frames");
  json same = objectAt(frames, "same");
  json other = objectAt(frames, "other");
  // An empty object means the iframe never reported: that is no pass.
  run.check("c_iframe_same_origin_no_bridge", !same.empty() && isFalse(same, "bridge"));
  run.check("c_iframe_other_origin_no_bridge", !other.empty() && isFalse(other, "bridge"));
  run.check("c_iframe_calls_refused", isTrue(same, "refused") && isTrue(other, "refused"));
  co_return;
}

}  // namespace qvn::AutoTest
