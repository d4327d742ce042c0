// The per-application components the shell owns, each made on first use and
// kept for the rest of the run. Each is given only what it talks to: the main
// view, the page emitter, another component, and hooks for its calls back up.
#pragma once

#include <memory>

namespace qvn {

class Bridge;
class Capture;
class DataService;
class FolderStore;
class OwnCli;
class OwnKeys;
class Resident;
class Shell;
class SignIn;
class SiteBrowser;
class WebAuth;

class ShellServices {
 public:
  explicit ShellServices(Shell& shell);
  ~ShellServices();
  ShellServices(const ShellServices&) = delete;
  ShellServices& operator=(const ShellServices&) = delete;

  Bridge& bridge();
  Capture& capture();
  DataService& data();
  Resident& resident();
  OwnCli& ownCli();
  OwnKeys& ownKeys();
  FolderStore& folders();
  SiteBrowser& site();
  SignIn& signIn();
  WebAuth& webAuth();

 private:
  Shell& shell_;
  // Destroyed bottom up: the presence and storage go before what they use.
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<Capture> capture_;
  std::unique_ptr<OwnCli> ownCli_;
  std::unique_ptr<OwnKeys> ownKeys_;
  std::unique_ptr<FolderStore> folders_;
  std::unique_ptr<DataService> data_;
  std::unique_ptr<Resident> resident_;
  std::unique_ptr<SiteBrowser> site_;
  std::unique_ptr<WebAuth> webAuth_;
  std::unique_ptr<SignIn> signIn_;
};

}  // namespace qvn
