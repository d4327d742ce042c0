/*
 * Fills the sign-in's hooks with calls into the shell, the configuration and the event log.
 */
#include "desktop/signin/sign-in-hooks.h"

#include "base/config.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/shell.h"
#include "desktop/signin/web-auth.h"

namespace qvn {

SignInHooks signInHooks(Shell& shell) {
  SignInHooks hooks;
  hooks.folder = Config::dataDir();
  hooks.scripted = Config::autotest;
  // The hooks hold the shell by reference, so it must outlive them. An empty result means the
  // session started; otherwise it names the error.
  hooks.startSession = [&shell](const std::string& url, const std::string& scheme,
                                std::function<void(const AuthOutcome&)> done) {
    return shell.webAuth().start(url, scheme, std::move(done));
  };
  hooks.emit = [&shell](const std::string& name, const nlohmann::json& payload) { shell.emitSite(name, payload); };
  hooks.bringForward = [&shell] { shell.show(); };
  hooks.qa = QaLog::add;
  return hooks;
}

}  // namespace qvn
