// The shell's components, each made on first use. This is the one place that
// knows every subsystem's glue, so the shell depends on none of them.
#include "base/config.h"
#include "base/ids.h"
#include "desktop/app/shell-services.h"
#include "desktop/agent/site-browser.h"
#include "desktop/backup/data-service.h"
#include "desktop/bridge/bridge.h"
#include "desktop/presence/resident.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/shell/desktop-handoff.h"
#include "desktop/shell/load-watch.h"
#include "desktop/shell/main-view.h"
#include "desktop/shell/main-window.h"
#include "desktop/shell/page-emitter.h"
#include "desktop/shell/shell.h"
#include "core/shell/capture.h"
#include "core/signin/sign-in.h"
#include "desktop/signin/web-auth.h"

namespace qvn {

// Members initialise in declaration order, whatever the order written here, so view_ has to be
// declared before emitter_, which dereferences it. View and emitter must share one nonce, drawn
// anew for each Shell. ShellServices only stores the reference it gets, so it can take a Shell
// that is still being constructed.
Shell::Shell(GtkApplication* app)
    : app_(app),
      origin_(Config::origin()),
      nonce_(Ids::randomHex(16)),
      handoff_(std::make_unique<DesktopHandoff>()),
      view_(std::make_unique<MainView>(origin_, nonce_)),
      emitter_(std::make_unique<PageEmitter>(*view_, nonce_)),
      services_(std::make_unique<ShellServices>(*this)) {}

// Defined in this file because destroying the unique_ptr members needs their complete types.
Shell::~Shell() = default;

void Shell::loadSignIn() { services_->signIn().startSavingWhenIdle(); }

void Shell::anchorSignIn() { services_->webAuth().setWindow(window()); }

// Like the other forwards, this goes through the accessor, which makes the component if there is
// none yet.
void Shell::closeSitePopups() { services_->site().closePopups(); }

void Shell::siteMainWillNavigate() { services_->site().mainWillNavigate(); }

void Shell::siteMainResized() { services_->site().mainResized(); }

// Has to work without a Shell instance, since ShellServices::site() hands it on as a plain
// function.
void Shell::guardView(WebKitWebView* view) { Bridge::attachRefusing(view); }

void Shell::attachBridge() { services_->bridge().attachMain(webView()); }

void Shell::tell(const std::string& title, const std::string& message) { Dialogs::notify(title, message, true); }

void Shell::startPresence() { services_->resident().start(); }

void Shell::statusChanged() { services_->resident().updateStatusUI(); }

void Shell::backupCheckDue() { services_->data().scheduleBackupCheck(); }

}  // namespace qvn
