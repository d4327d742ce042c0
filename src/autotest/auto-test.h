// The scripted self-check: drives the running application through its main web
// view against the QA harness page, writes the result document and ends the
// process with its verdict. Only scripted self-check builds start it.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "autotest/runner/auto-record.h"
#include "autotest/runner/auto-task.h"
#include "autotest/runner/auto-until.h"

typedef struct _WebKitWebView WebKitWebView;

namespace qvn {
class DataService;
class FolderStore;
class Resident;
class Shell;
class SignIn;
class SiteBrowser;
}  // namespace qvn

namespace qvn::AutoTest {

// The application's components a run drives beside the shell, each made on
// first use as in a normal run.
struct Parts {
  std::function<DataService&()> data;
  std::function<Resident&()> resident;
  std::function<SignIn&()> signIn;
  std::function<SiteBrowser&()> site;
  std::function<FolderStore&()> folders;
};

// One run's state, handed to every scenario group.
struct Run : Record {
  Run(Shell& s, Parts p) : shell(s), parts(std::move(p)) {}
  Shell& shell;
  Parts parts;
  // window.__qa as read once after the page reported done (empty when unreadable).
  nlohmann::json qa = nlohmann::json::object();
  // The second origin of the QA server ("" when the page did not name it).
  std::string other;
  // The main view's URL when the page had been read ("" without one).
  std::string startURL;
};

// Starts the run on the main loop and returns at once; the run ends the process.
void run(Shell& shell, Parts parts);

// A script body run as an async function in the main frame of the main view,
// page world: its returned value (awaited when a promise), or nothing when it
// throws, rejects, gives undefined or does not finish within `seconds`.
Task<std::optional<nlohmann::json>> js(Shell& shell, std::string script, double seconds = 30);
// The same in another view (a site or pop-up view); `timedOut`, when given,
// tells a script that gave no answer in time from one that failed.
Task<std::optional<nlohmann::json>> jsIn(WebKitWebView* view, std::string script, double seconds,
                                         bool* timedOut = nullptr);

// The value of js() when it is the Bool true.
Task<bool> jsTrue(Shell& shell, std::string script, double seconds = 30);
// The value of js() when it is text, else "".
Task<std::string> jsText(Shell& shell, std::string script, double seconds = 30);

// localStorage.getItem(key), "(none)" for a missing key, "(error)" on failure.
Task<std::string> lsGet(Shell& shell, const std::string& key);

// Replaces the contents of the store "s" (key path "id") of the IndexedDB
// database "qa-db" with the elements of a JavaScript array literal.
Task<bool> idbWrite(Shell& shell, const std::string& arrayLiteral);

}  // namespace qvn::AutoTest
