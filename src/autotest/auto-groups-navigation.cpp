/*
 * Checks that addresses outside the origin are handed to the outside opener while the main window
 * stays put, and that a stopped server leads to the offline page. Scripts in the page start each
 * attempt; the results are read from the list of opened addresses, the web view's own address and
 * the document itself. The second scenario stops the server, so nothing that needs it can follow.
 */
#include "autotest/auto-groups-navigation.h"

#include "autotest/auto-seams.h"
#include "autotest/runner/auto-helpers.h"
#include "core/rules/url-rules.h"
#include "core/rules/url.h"
#include "desktop/shell/shell.h"

namespace qvn::AutoTest {
namespace {

// Only recorded, never opened.
constexpr const char* httpsTestURL = "https://example.com/";

// Nothing when there is no web view or it has no address yet.
std::optional<std::string> mainURL(Shell& shell) {
  const char* uri = shell.webView() ? webkit_web_view_get_uri(shell.webView()) : nullptr;
  if (!uri) return std::nullopt;
  return std::string(uri);
}

// Keeps two cases apart: no address gives nothing, an address that does not parse gives "".
std::optional<std::string> pathOf(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  auto c = Rules::comps(*url);
  return c ? std::optional<std::string>(c->path) : std::optional<std::string>("");
}

// Compares host, port and path only, so "/home.html?a" and "/home.html" count as the same place.
// An empty start means there was no address, which matches only a missing one now.
bool samePlace(const std::optional<std::string>& now, const std::string& start) {
  if (hostPort(now) != hostPort(start)) return false;
  std::optional<std::string> before = start.empty() ? std::nullopt : std::optional<std::string>(start);
  if (!now && !before) return true;
  if (!now || !before) return false;
  return pathOf(now) == pathOf(before);
}

// A plain expression in the main frame (not a function body): its text value,
// "" when it fails or gives no text.
struct EvalCall {
  std::coroutine_handle<> waiting;
  std::string text;
  bool ok = false;
};

// Resuming comes last: the coroutine that owns `call` may end during it, and the pointer is dead
// afterwards. A failure or a value that is not text leaves `ok` false.
void onEvaluated(GObject* view, GAsyncResult* res, gpointer data) {
  auto* call = static_cast<EvalCall*>(data);
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    call->text = s;
    call->ok = true;
    g_free(s);
  }
  if (v) g_object_unref(v);
  g_clear_error(&err);
  call->waiting.resume();
}

// With no view the coroutine does not suspend and the result is "". Otherwise WebKit holds a
// pointer to `call`, so this object must stay in place until the callback has run.
struct Evaluate {
  WebKitWebView* view;
  std::string expression;
  EvalCall call;
  bool await_ready() const noexcept { return view == nullptr; }
  void await_suspend(std::coroutine_handle<> h) {
    call.waiting = h;
    webkit_web_view_evaluate_javascript(view, expression.c_str(), -1, nullptr, nullptr, nullptr, onEvaluated, &call);
  }
  std::string await_resume() { return call.text; }
};

Task<std::string> evaluate(Shell& shell, std::string expression) {
  Evaluate e{shell.webView(), std::move(expression), {}};
  std::string text = co_await e;
  co_return text;
}

}  // namespace

Task<> staysOnOrigin(Run& run) {
  Shell& shell = run.shell;
  // A reference to the live list, so the conditions below see entries added while they wait.
  const auto& opened = outsideOpened();

  std::size_t navBase = opened.size();
  // The timer lets the script return its answer before the navigation starts.
  co_await js(shell,
              "setTimeout(() => { location.href = " + literal(run.other + "/outside.html?nav") + " }, 0); return 1");
  bool wentOut = co_await until(5, [&] { return opened.size() > navBase; });
  // Time for a wrong move of the main window to show in its address.
  co_await sleepFor(std::chrono::milliseconds(700));
  run.check("d_external_navigation_goes_outside", wentOut && !opened.empty() && opened.back().rfind(run.other, 0) == 0);
  run.check("d_main_window_did_not_move", samePlace(mainURL(shell), run.startURL));

  std::size_t openBase = opened.size();
  co_await js(shell, "window.open(" + literal(run.other + "/outside.html?open") + "); return 1");
  run.check("d_window_open_goes_outside", co_await until(5, [&] { return opened.size() > openBase; }));

  std::size_t schemeBase = opened.size();
  co_await js(shell,
              "window.QvnDesktop.openExternal('javascript:alert(1)').catch(() => {});"
              " window.QvnDesktop.openExternal('file:///etc/hosts').catch(() => {}); return 1");
  // A refusal leaves no event to wait for, so the list is compared after a fixed pause.
  co_await sleepFor(std::chrono::milliseconds(500));
  run.check("d_open_external_refuses_bad_scheme", opened.size() == schemeBase);

  std::string https = co_await jsText(shell, "try { await window.QvnDesktop.openExternal(" + literal(httpsTestURL) +
                                                 "); return 'ok' } catch (e) { return 'ng' }");
  run.check("d_open_external_allows_https", https == "ok" && !opened.empty() && opened.back() == httpsTestURL);
  run.note("d", {{"outside", opened}, {"https", https}});
}

Task<> offlinePage(Run& run) {
  Shell& shell = run.shell;
  const std::string stop = shell.origin() + "/__stop";
  if (Rules::comps(stop)) {
    // The answer, its body and any error do not matter.
    co_await js(shell, "try { await fetch(" + literal(stop) + ", {cache: 'no-store'}) } catch (e) {} return 1", 10);
  }
  co_await sleepFor(std::chrono::milliseconds(300));
  co_await js(shell, "setTimeout(() => { location.href = '/home.html?after-stop' }, 0); return 1");
  run.check("e_offline_page_shown",
            co_await until(15, [&] { return Rules::isOfflinePage(mainURL(shell).value_or("")); }));
  // The address changes when the load starts; the previous document answers
  // until the offline page has committed and loaded.
  co_await until(10, [&] { return shell.webView() && !webkit_web_view_is_loading(shell.webView()); });
  std::string title = co_await evaluate(shell, "document.title");
  std::string search = co_await evaluate(shell, "window.location.search");
  run.check("e_offline_page_content",
            title.find("通信できません") != std::string::npos && search.find("to=") != std::string::npos);
  // Awaited directly, because evaluate() drops `ok`, which tells a failed script from a real
  // answer.
  Evaluate kind{shell.webView(), "typeof window.QvnDesktop", {}};
  std::string k = co_await kind;
  run.check("e_offline_page_has_no_bridge", kind.call.ok && k == "undefined");
  run.note("e", {{"title", title}, {"search", search}, {"kind", k}});
}

}  // namespace qvn::AutoTest
