// The shell's components, each made on first use. This is the one place that
// knows every subsystem's glue, so the shell and the subsystems only know the
// shell.
#include "base/config.h"
#include "base/ids.h"
#include "core/agent/folder-store.h"
#include "core/assistants/own-cli.h"
#include "core/assistants/own-keys.h"
#include "desktop/agent/site-browser.h"
#include "desktop/backup/data-service.h"
#include "desktop/bridge/bridge.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/shell.h"
#include "desktop/signin/sign-in-hooks.h"
#include "desktop/signin/web-auth.h"

namespace qvn {

Shell::Shell(GtkApplication* app) : app_(app), origin_(Config::origin()), nonce_(Rules::randomHex(16)) {}

Shell::~Shell() {
  if (saveTimer_) g_source_remove(saveTimer_);
}

OwnCli& Shell::ownCli() {
  if (!ownCli_) ownCli_ = std::make_unique<OwnCli>();
  return *ownCli_;
}

OwnKeys& Shell::ownKeys() {
  if (!ownKeys_) ownKeys_ = std::make_unique<OwnKeys>();
  return *ownKeys_;
}

FolderStore& Shell::folders() {
  if (!folders_) folders_ = std::make_unique<FolderStore>();
  return *folders_;
}

Resident& Shell::resident() {
  if (!resident_) resident_ = std::make_unique<Resident>(*this);
  return *resident_;
}

DataService& Shell::data() {
  if (!data_) data_ = std::make_unique<DataService>(*this);
  return *data_;
}

WebAuth& Shell::webAuth() {
  if (!webAuth_) webAuth_ = std::make_unique<WebAuth>();
  return *webAuth_;
}

SignIn& Shell::signIn() {
  if (!signIn_) signIn_ = std::make_unique<SignIn>(signInHooks(*this));
  return *signIn_;
}

void Shell::loadSignIn() { signIn().start(); }

void Shell::anchorSignIn() { webAuth().setWindow(window_); }

SiteBrowser& Shell::site() {
  if (!site_) site_ = std::make_unique<SiteBrowser>(*this);
  return *site_;
}

void Shell::closeSitePopups() { site().closePopups(); }

void Shell::siteMainWillNavigate() { site().mainWillNavigate(); }

void Shell::siteMainResized() { site().mainResized(); }

void Shell::guardView(WebKitWebView* view) { Bridge::attachRefusing(view); }

void Shell::attachBridge() {
  bridge_ = std::make_unique<Bridge>(*this);
  bridge_->attachMain(webView_);
}

void Shell::startPresence() { resident().start(); }

void Shell::statusChanged() { resident().updateStatusUI(); }

void Shell::backupCheckDue() { data().scheduleBackupCheck(); }

}  // namespace qvn
