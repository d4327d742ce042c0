/*
 * Runs two sign-in scenarios and judges them by what the page's steps return, what the shell logs
 * and what is left in the data directory. The first group reads back the page's results and the
 * trace. The second starts a handoff in the page, waits for the shell to log it, delivers the
 * callback from the native side and then asks the page what reached it. A missing or malformed
 * page answer becomes an empty object, so the checks fail instead of throwing.
 */
#include "autotest/auto-groups-signin.h"

#include <algorithm>

#include "base/config.h"
#include "base/files.h"
#include "core/rules/constants.h"
#include "core/signin/sign-in.h"
#include "desktop/shell/qa-log.h"

namespace qvn::AutoTest {
namespace {

using nlohmann::json;

// Stands for an authorization code; never a real one.
constexpr const char* kFakeCode = "qacheck-grant-947";

// An unreadable file counts as empty text, so a search for an expected entry in it fails.
std::string dataText(const char* name) { return Files::readAll(Config::dataDir() / name).value_or(""); }

// The kind is tested before the value is read: a missing key, null, 1 or "true" all count as
// false.
bool memberTrue(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

Task<> refusedSignInOpens(Run& run) {
  auto got = co_await js(run.shell, "return await window.__qa.f()");
  json f = got && got->is_object() ? *got : json::object();
  run.note("f", f);
  run.check("f_open_auth_refused_raw", memberTrue(f, "raw"));
  run.check("f_open_auth_refused_authenticate", memberTrue(f, "authenticate"));
  run.check("f_open_auth_refused_wrong_provider", memberTrue(f, "provider"));
  run.check("f_trace_open_refused_recorded", contains(dataText("auth-trace.jsonl"), "open_refused"));
}

Task<> signInHandoff(Run& run) {
  Shell& shell = run.shell;
  (void)co_await js(shell, "window.__qa.gStart(); return 1");
  // The script above does not return gStart's result, so acceptance is taken from the shell's log.
  bool accepted = co_await until(5, [] {
    const auto& e = QaLog::events();
    return std::find(e.begin(), e.end(), "open_auth accepted") != e.end();
  });
  const std::string url = Rules::callback + "?code=" + kFakeCode;
  // Without acceptance the callback is not delivered at all and handled stays false, which fails
  // the round trip below.
  bool handled = accepted && run.parts.signIn().handleCallbackURL(url, "autotest");

  auto got = co_await js(shell, "return await window.__qa.gDone()");
  json g = got && got->is_object() ? *got : json::object();
  run.note("g", g);
  run.check("g_valid_open_auth_accepted", accepted);
  auto gotURL = g.find("url");
  run.check("g_callback_roundtrip", handled && gotURL != g.end() && gotURL->is_string() &&
                                        gotURL->get<std::string>() == url && memberTrue(g, "acked"));

  const std::string trace = dataText("auth-trace.jsonl");
  const std::string queue = dataText("auth-callbacks.json");
  auto pending = run.parts.signIn().authCallbacks();
  // The trace is searched for the first 13 characters only, "qacheck-grant", so a shortened code
  // would be found there too.
  run.check("g_queue_empty_and_no_code_saved", pending && pending->empty() && !contains(queue, kFakeCode) &&
                                                   !contains(trace, std::string(kFakeCode).substr(0, 13)));
  run.check("g_trace_stages", contains(trace, "callback_received") && contains(trace, "page_exchange"));
  run.check("g_replay_refused", !run.parts.signIn().handleCallbackURL(url, "autotest"));
  // The suffix follows the callback address directly, so a comparison of the beginning alone would
  // accept it.
  run.check("g_bad_callback_refused",
            !run.parts.signIn().handleCallbackURL(Rules::callback + ".evil?code=x", "autotest"));
}

}  // namespace qvn::AutoTest
