#include "desktop/app/shell-services.h"

#include "core/agent/folder-store.h"
#include "core/shell/capture.h"
#include "core/assistants/own-cli.h"
#include "core/assistants/own-keys.h"
#include "desktop/agent/site-browser.h"
#include "desktop/backup/data-service.h"
#include "desktop/bridge/bridge.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/shell.h"
#include "desktop/signin/sign-in-hooks.h"
#include "desktop/signin/web-auth.h"

namespace qvn {

ShellServices::ShellServices(Shell& shell) : shell_(shell) {}

ShellServices::~ShellServices() = default;

Bridge& ShellServices::bridge() {
  if (!bridge_) bridge_ = std::make_unique<Bridge>(shell_);
  return *bridge_;
}

Capture& ShellServices::capture() {
  if (!capture_)
    capture_ = std::make_unique<Capture>([&shell = shell_](std::size_t chars) {
      QaLog::add("capture chars=" + std::to_string(chars));
      shell.show();
      shell.emitSite("qvn-capture", {{"chars", chars}});
    });
  return *capture_;
}

DataService& ShellServices::data() {
  if (!data_) data_ = std::make_unique<DataService>(shell_);
  return *data_;
}

Resident& ShellServices::resident() {
  if (!resident_) resident_ = std::make_unique<Resident>(shell_);
  return *resident_;
}

OwnCli& ShellServices::ownCli() {
  if (!ownCli_) ownCli_ = std::make_unique<OwnCli>();
  return *ownCli_;
}

OwnKeys& ShellServices::ownKeys() {
  if (!ownKeys_) ownKeys_ = std::make_unique<OwnKeys>();
  return *ownKeys_;
}

SiteBrowser& ShellServices::site() {
  if (!site_) site_ = std::make_unique<SiteBrowser>(shell_);
  return *site_;
}

WebAuth& ShellServices::webAuth() {
  if (!webAuth_) webAuth_ = std::make_unique<WebAuth>();
  return *webAuth_;
}

SignIn& ShellServices::signIn() {
  if (!signIn_) signIn_ = std::make_unique<SignIn>(signInHooks(shell_));
  return *signIn_;
}

FolderStore& ShellServices::folders() {
  if (!folders_) folders_ = std::make_unique<FolderStore>();
  return *folders_;
}

}  // namespace qvn
