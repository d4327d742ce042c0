/*
 * Makes each component the first time its accessor is called, keeps it in a unique_ptr and returns
 * the same object from then on. The accessors also do the wiring: components reach the Shell and
 * one another through lambdas that run when called, which keeps construction from cascading and
 * lets components refer to each other without a cycle. The exception among components is Resident,
 * which is handed DataService directly. The lambdas hold references or this, so no component may
 * outlive the Shell or this object.
 */
#include "desktop/app/shell-services.h"

#include "base/config.h"
#include "core/agent/folder-store.h"
#include "core/assistants/own-cli.h"
#include "core/assistants/own-keys.h"
#include "core/shell/capture.h"
#include "core/signin/sign-in.h"
#include "desktop/agent/site-browser.h"
#include "desktop/backup/data-service.h"
#include "desktop/bridge/bridge.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/page-emitter.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/shell.h"
#include "desktop/signin/web-auth.h"

namespace qvn {

ShellServices::ShellServices(Shell& shell) : shell_(shell) {}

// Defined here, where the component types are complete, as the unique_ptr members require.
ShellServices::~ShellServices() = default;

Bridge& ShellServices::bridge() {
  if (bridge_) return *bridge_;
  // The getters make nothing until a command asks for its component.
  BridgeServices uses;
  uses.origin = shell_.origin();
  uses.mainView = [&shell = shell_] { return shell.webView(); };
  uses.window = [&shell = shell_] { return shell.window(); };
  // These capture this and go through the accessors, so the Bridge gets the same instances as
  // everyone else, whichever side asks first.
  uses.folders = [this]() -> FolderStore& { return folders(); };
  uses.site = [this]() -> SiteBrowser& { return site(); };
  uses.data = [this]() -> DataService& { return data(); };
  uses.resident = [this]() -> Resident& { return resident(); };
  uses.ownCli = [this]() -> OwnCli& { return ownCli(); };
  uses.ownKeys = [this]() -> OwnKeys& { return ownKeys(); };
  uses.signIn = [this]() -> SignIn& { return signIn(); };
  uses.capture = [this]() -> Capture& { return capture(); };
  uses.openOutside = [&shell = shell_](const std::string& url) { return shell.openOutside(url, false); };
  uses.openPrivacy = [&shell = shell_](const std::string& kind) { return shell.openPrivacy(kind); };
  uses.pageOK = [&shell = shell_] { shell.pageOK(); };
  uses.setStatus = [&shell = shell_](const Status& status) { shell.setStatus(status); };
  uses.emitZunda = [&shell = shell_](const std::string& name, const nlohmann::json& payload) {
    shell.emitZunda(name, payload);
  };
  // uses is moved into the Bridge, so it must not be read after this line.
  bridge_ = std::make_unique<Bridge>(std::move(uses));
  return *bridge_;
}

// The callback receives a count and not the text: for a count of 12 it logs "capture chars=12",
// shows the window and then sends the page an event carrying {"chars": 12}.
Capture& ShellServices::capture() {
  if (!capture_)
    capture_ = std::make_unique<Capture>([&shell = shell_](std::size_t chars) {
      QaLog::add("capture chars=" + std::to_string(chars));
      shell.show();
      shell.emitter().emit("qvn-capture", {{"chars", chars}});
    });
  return *capture_;
}

DataService& ShellServices::data() {
  if (!data_) data_ = std::make_unique<DataService>(shell_.mainView());
  return *data_;
}

Resident& ShellServices::resident() {
  if (!resident_) {
    Resident::Hooks hooks;
    hooks.window = [&shell = shell_] { return shell.window(); };
    hooks.show = [&shell = shell_](std::uint32_t time) { shell.show(time); };
    hooks.hide = [&shell = shell_] { shell.hide(); };
    hooks.statusAreaChanged = [&shell = shell_](bool present) { shell.statusAreaChanged(present); };
    hooks.navigate = [&shell = shell_](std::string_view path) { shell.navigate(path); };
    hooks.openCurrentInBrowser = [&shell = shell_] { shell.openCurrentInBrowser(); };
    hooks.status = [&shell = shell_]() -> const Status& { return shell.status(); };
    // SignIn is looked up when the hook fires, so making Resident does not make SignIn.
    hooks.pruneAuthQueue = [this] { signIn().pruneAuthQueue(); };
    // data() runs here and not through a hook, so DataService exists before Resident. The class
    // declares resident_ after data_, which destroys Resident first and keeps the reference it was
    // given valid until then.
    resident_ = std::make_unique<Resident>(shell_.app(), shell_.mainView(), data(), std::move(hooks));
  }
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
  if (!site_) {
    SiteBrowser::Hooks hooks;
    hooks.window = [&shell = shell_] { return shell.window(); };
    hooks.overlay = [&shell = shell_] { return shell.overlay(); };
    hooks.guardView = Shell::guardView;
    site_ = std::make_unique<SiteBrowser>(shell_.mainView(), shell_.emitter(), std::move(hooks));
  }
  return *site_;
}

// AppDelegate::onShutdown comes through here as well, so the object may be made just to be
// cancelled when no sign-in took place.
WebAuth& ShellServices::webAuth() {
  if (!webAuth_) webAuth_ = std::make_unique<WebAuth>();
  return *webAuth_;
}

SignIn& ShellServices::signIn() {
  if (!signIn_) {
    // Files in the data folder, sessions in the user's browser.
    SignInHooks hooks;
    hooks.folder = Config::dataDir();
    hooks.scripted = Config::autotest;
    // A sign-in session runs through WebAuth: SignIn passes the URL, the scheme and its completion
    // callback, and the callback is moved along so that WebAuth can report the outcome. WebAuth is
    // made at this point if nothing needed it before.
    hooks.startSession = [this](const std::string& url, const std::string& scheme,
                                std::function<void(const AuthOutcome&)> done) {
      return webAuth().start(url, scheme, std::move(done));
    };
    // Binds the emitter itself, not the Shell, so the emitter must outlive SignIn.
    hooks.emit = [&emitter = shell_.emitter()](const std::string& name, const nlohmann::json& payload) {
      emitter.emit(name, payload);
    };
    hooks.bringForward = [&shell = shell_] { shell.show(); };
    hooks.qa = QaLog::add;
    signIn_ = std::make_unique<SignIn>(std::move(hooks));
  }
  return *signIn_;
}

FolderStore& ShellServices::folders() {
  if (!folders_) folders_ = std::make_unique<FolderStore>();
  return *folders_;
}

}  // namespace qvn
