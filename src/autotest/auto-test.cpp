/*
 * Runs the self-check as one coroutine on the main loop: run sets up automatic confirmations and
 * the state, body waits for the page, reads its report and goes through the groups, and finish
 * delivers the result and exits. Scripts go through jsIn, whose awaiter suspends the coroutine
 * until WebKit's callback or a timer resumes it. The helpers above it turn the optional JSON into
 * a bool or text.
 */
#include "autotest/auto-test.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "base/config.h"
#include "autotest/auto-groups.h"
#include "autotest/runner/auto-helpers.h"
#include "desktop/dialogs/alert-record.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/shell.h"

namespace qvn::AutoTest {
namespace {

// One script call. The call's callback always comes (cancelled or not); the
// time-out may come first. Whichever is first resumes the step, and the state
// lives until both have let go of it.
struct JsCall {
  std::coroutine_handle<> waiting;
  std::optional<nlohmann::json> value;
  GCancellable* cancel = g_cancellable_new();
  guint timer = 0;
  bool resumed = false;
  bool timedOut = false;
  // One share belongs to the script's callback and one to the timer.
  int holders = 2;

  // Called once for a share; the last call frees the state, so the caller must not touch it
  // afterwards.
  void release() {
    if (--holders == 0) {
      g_object_unref(cancel);
      delete this;
    }
  }
  void resume() {
    // The coroutine runs on inside the next call until it suspends again or ends, so the flag has
    // to be set first.
    resumed = true;
    waiting.resume();
  }
};

std::optional<nlohmann::json> pageValueToJson(JSCValue* v) {
  // Undefined gives no value, but a JavaScript null passes and comes back as a JSON null inside
  // the optional.
  if (v == nullptr || jsc_value_is_undefined(v)) return std::nullopt;
  char* text = jsc_value_to_json(v, 0);
  if (text == nullptr) return std::nullopt;  // functions, symbols and other values without JSON
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

void onScriptDone(GObject* view, GAsyncResult* res, gpointer data) {
  auto* call = static_cast<JsCall*>(data);
  GError* err = nullptr;
  // Needed after a time-out too, since it hands over the result or error that is freed below.
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (!call->resumed) {
    if (call->timer) {
      // A removed timer never runs onScriptTimeout, so its share is dropped here: holders goes
      // from 2 to 1, and release at the end takes it to 0.
      g_source_remove(call->timer);
      call->timer = 0;
      call->holders--;  // the time-out will not come
    }
    // Stored before resuming, because await_resume moves the value out during that call.
    if (v) call->value = pageValueToJson(v);
    call->resume();
  }
  if (v) g_object_unref(v);
  g_clear_error(&err);
  call->release();
}

gboolean onScriptTimeout(gpointer data) {
  auto* call = static_cast<JsCall*>(data);
  // The source ends with this callback's return value, so onScriptDone must not find an id to
  // remove.
  call->timer = 0;
  if (!call->resumed) {
    std::cerr << "[qvn] 自動テストのスクリプトが時間内に終わりませんでした" << std::endl;
    call->timedOut = true;
    // When onScriptDone comes after this, it finds resumed set, frees what it received and drops
    // the last share.
    g_cancellable_cancel(call->cancel);
    call->resume();
  }
  call->release();
  return G_SOURCE_REMOVE;
}

struct JsAwait {
  WebKitWebView* view;
  std::string script;
  double seconds;
  bool* timedOut = nullptr;
  JsCall* call = nullptr;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    call = new JsCall();
    call->waiting = h;
    // Seconds become whole milliseconds: 0.5 gives 500.
    call->timer = g_timeout_add(static_cast<guint>(seconds * 1000), onScriptTimeout, call);
    // Main frame, page world, no arguments.
    webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, call->cancel,
                                                   onScriptDone, call);
  }
  // Runs inside JsCall::resume, before the callback releases its share, so the state is still
  // alive here.
  std::optional<nlohmann::json> await_resume() {
    if (timedOut) *timedOut = call->timedOut;
    return std::move(call->value);
  }
};

Task<bool> pageReady(Shell& shell) {
  // The !! is needed because jsTrue accepts only a real boolean, not some other truthy value.
  co_return co_await jsTrue(shell, "return !!(window.__qa && window.__qa.done)", 5);
}

Task<> body(Run& run) {
  // A page that never gets ready does not end the run: the outcome is noted and the groups still
  // start.
  bool loaded = co_await until(25, [&run]() { return pageReady(run.shell); });
  run.note("page_loaded", loaded);

  // A snapshot: later changes to window.__qa do not show in run.qa.
  PageRead page = readPage(co_await jsText(run.shell, "return JSON.stringify(window.__qa)"));
  run.qa = std::move(page.qa);
  run.other = std::move(page.other);
  run.note("qa", run.qa);
  if (WebKitWebView* view = run.shell.webView()) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri) run.startURL = uri;
  }

  for (const Group& g : groups()) {
    // No failure stops the run: a group that throws only leaves a note.
    try {
      co_await g.body(run);
    } catch (const std::exception& e) {
      // A throw in the group "g" is noted under "error_g".
      run.note(std::string("error_") + g.letter, e.what());
    }
  }
}

[[noreturn]] void finish(Run& run) {
  run.decide();
  deliver(run.document(Config::version), Config::env("QVN_RESULT_FILE"));
  // _exit does not flush stdio buffers, so pending output would be lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Straight out: the toolkit's and WebKit's exit handlers have nothing left to
  // do for us and must not change the status.
  _exit(exitStatus(run));
}

}  // namespace

void run(Shell& shell, Parts parts) {
  // Confirmations answer themselves, so the run never waits on a window.
  Dialogs::answerConfirmations([](const std::string& title) {
    AlertRecord::add("confirm " + title);
    QaLog::add("confirm-auto-yes " + title);
    return true;
  });
  auto* state = new Run(shell, std::move(parts));  // lives until the process ends
  spawn(body(*state), [state](std::exception_ptr error) {
    // An error that escapes body is noted and still goes through finish, so a result is delivered.
    if (error) state->note("error", "the run ended early");
    finish(*state);
  });
}

Task<std::optional<nlohmann::json>> js(Shell& shell, std::string script, double seconds) {
  co_return co_await jsIn(shell.webView(), std::move(script), seconds);
}

Task<std::optional<nlohmann::json>> jsIn(WebKitWebView* view, std::string script, double seconds, bool* timedOut) {
  // Cleared first, so a missing view or a failed script does not leave an old true in the caller's
  // flag.
  if (timedOut) *timedOut = false;
  if (!view) co_return std::nullopt;
  // A named awaiter: g++ 12 destroys a braced temporary in co_await twice.
  JsAwait call{view, std::move(script), seconds, timedOut};
  auto value = co_await call;
  co_return value;
}

Task<bool> jsTrue(Shell& shell, std::string script, double seconds) {
  auto v = co_await js(shell, std::move(script), seconds);
  co_return v && v->is_boolean() && v->get<bool>();
}

Task<std::string> jsText(Shell& shell, std::string script, double seconds) {
  auto v = co_await js(shell, std::move(script), seconds);
  co_return v && v->is_string() ? v->get<std::string>() : std::string();
}

Task<std::string> lsGet(Shell& shell, const std::string& key) {
  // The page itself turns a missing key into "(none)", which leaves "(error)" for a failed script.
  // A key that is not UTF-8 makes literal empty, getItem() then throws for want of an argument,
  // and the result is "(error)".
  auto v = co_await js(shell, "return localStorage.getItem(" + literal(key) + ") ?? '(none)'");
  co_return v && v->is_string() ? v->get<std::string>() : std::string("(error)");
}

// The array literal is spliced in as code, not quoted. Clearing and writing share one transaction,
// and true is given only once that transaction has completed.
Task<bool> idbWrite(Shell& shell, const std::string& arrayLiteral) {
  std::string script = "const items = " + arrayLiteral +
                       ";\n"
                       "return await new Promise((resolve) => {\n"
                       "  const req = indexedDB.open('qa-db', 1);\n"
                       "  req.onupgradeneeded = () => {\n"
                       "    const db = req.result;\n"
                       "    if (!db.objectStoreNames.contains('s')) db.createObjectStore('s', { keyPath: 'id' });\n"
                       "  };\n"
                       "  req.onerror = () => resolve(false);\n"
                       "  req.onsuccess = () => {\n"
                       "    const db = req.result;\n"
                       "    const tx = db.transaction('s', 'readwrite');\n"
                       "    const st = tx.objectStore('s');\n"
                       "    st.clear();\n"
                       "    items.forEach(x => st.put(x));\n"
                       "    tx.oncomplete = () => { db.close(); resolve(true); };\n"
                       "    tx.onerror = () => resolve(false);\n"
                       "  };\n"
                       "});";
  co_return co_await jsTrue(shell, std::move(script));
}

}  // namespace qvn::AutoTest
