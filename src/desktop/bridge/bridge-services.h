// What the page bridge and its handlers use of the running application; the
// application fills these in when it makes the bridge.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace qvn {

class Capture;
class DataService;
class FolderStore;
class OwnCli;
class OwnKeys;
class Resident;
class SignIn;
class SiteBrowser;
struct Status;

struct BridgeServices {
  // The web app's origin: only its pages' main frames in the main view are served.
  std::string origin;
  std::function<WebKitWebView*()> mainView;
  // The parent of the dialogs a handler opens; none before the window is built.
  std::function<GtkWindow*()> window;

  // The components the commands talk to. Each getter may make its component,
  // so call it only when a command needs it: none is made before then.
  std::function<FolderStore&()> folders;
  std::function<SiteBrowser&()> site;
  std::function<DataService&()> data;
  std::function<Resident&()> resident;
  std::function<OwnCli&()> ownCli;
  std::function<OwnKeys&()> ownKeys;
  std::function<SignIn&()> signIn;
  std::function<Capture&()> capture;

  // What the page may ask of the application itself.
  // Hands an http(s) or mailto address to the desktop; true when handed over.
  // The user is not told when none took it: the page gets the answer.
  std::function<bool(const std::string& url)> openOutside;
  // The desktop's privacy settings for "microphone" or "speech".
  std::function<bool(const std::string& kind)> openPrivacy;
  std::function<void()> pageOK;
  std::function<void(const Status& status)> setStatus;
  // A voice engine event for the page.
  std::function<void(const std::string& name, const nlohmann::json& payload)> emitZunda;
};

}  // namespace qvn
