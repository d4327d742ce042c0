#include "autotest/auto-groups-bridge.h"

#include "desktop/shell/shell.h"

namespace qvn::AutoTest {
namespace {

// The status error of set_status: only this text shows that the status check,
// and not a missing handler or the gate, refused the message.
constexpr const char* statusRefusal = "進捗の形が正しくありません";

}  // namespace

Task<> pageSeesBridge(Run& run) {
  pageBridgeChecks(run, run.qa);
  co_return;
}

Task<> statusReachesShell(Run& run) {
  Shell& shell = run.shell;
  run.check("b_set_status",
            co_await until(8, [&shell] { return shell.status().answers == 3 && shell.status().goals.size() == 1; }));
  run.check("b_page_ok", co_await until(5, [&shell] { return shell.lastOk() != 0; }));

  std::string refresh = co_await jsText(
      run.shell, "try { await window.QvnDesktop.refreshStatus(); return 'ok' } catch (e) { return 'ng:' + e.message }");
  run.check("b_refresh_status_resolves", refresh == "ok");

  // Straight to the native post, past the page-side bridge object: it passes the
  // gate (main frame of the own page), so only the status check may refuse it.
  std::string bad = co_await jsText(run.shell, std::string("try { await ") + nativePost +
                                                   "({cmd:'set_status', args:{status:{day:'x'}}}); return 'accepted' }"
                                                   " catch (e) { return 'refused:' + e.message }");
  run.check("b_bad_status_refused", bad == std::string("refused:") + statusRefusal);
  run.note("b", {{"refresh", refresh}, {"bad_status", bad}});
}

Task<> framesRefused(Run& run) {
  frameChecks(run, run.qa);
  co_return;
}

}  // namespace qvn::AutoTest
