// The sign-in handoff: the page's open_auth opens a session in the user's
// browser, the callback it ends on is checked, queued and saved, the page is
// told and reads and confirms it; every step leaves a trace line. Everything
// runs on the main thread; the session itself and the window are the
// desktop's, reached through the hooks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/main-hop.h"
#include "core/signin/auth-queue.h"
#include "core/signin/auth-session.h"

namespace qvn {

struct SignInHooks {
  // Holds auth-callbacks.json and auth-trace.jsonl.
  std::filesystem::path folder;
  std::function<std::uint64_t()> now;
  std::function<std::string()> random16;   // an error callback id's random part
  std::function<std::string()> traceTime;  // the trace lines' "at"
  // The scripted self-check build: an accepted open_auth only records a QA line.
  bool scripted = false;
  // Starts a session on `url` that ends on the callback scheme; `done` runs
  // once on the main thread when it ended, unless it did not start.
  std::function<std::optional<AuthStartError>(const std::string& url, const std::string& scheme,
                                              std::function<void(const AuthOutcome&)> done)>
      startSession;
  std::function<void(const std::string& name, const nlohmann::json& payload)> emit;
  // The main window back in front, even when hidden or minimised.
  std::function<void()> bringForward;
  std::function<void(const std::string& line)> qa;
  // One diagnostic line on standard error, without its line feed.
  std::function<void(const std::string& line)> warn;
};

class SignIn {
 public:
  explicit SignIn(SignInHooks hooks);
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  // The saved queue, loaded and saved back at once.
  void start();
  // The same, saved back on the main loop's next idle turn instead: start-up's
  // first page load does not wait for the disk. A change made before then is
  // saved as it happens, as always.
  void startSavingWhenIdle();

  // None, or the refusal "ログインの URL ではありません"; a session that could
  // not start is told to the page by an event, never by the reply.
  std::optional<std::string> openAuth(const std::string& url);
  // A returned address from `via` ("aswebauth", "autotest"): true when it was
  // a new callback, now queued and told to the page.
  bool handleCallbackURL(const std::string& url, const std::string& via);
  // The pending callbacks in arrival order; none when the queue could not be saved.
  std::optional<std::vector<AuthCallback>> authCallbacks();
  // None, or the error text when the confirmation could not be saved (the
  // callback then stays pending).
  std::optional<std::string> ackAuth(const std::string& id, const std::optional<std::string>& outcome);
  // The presence tick: prune and save, every time.
  void pruneAuthQueue();
  void authEnded(const std::string& reason);
  void trace(const std::string& stage, const std::string& via, const std::string& detail);

  const AuthQueue& queue() const { return queue_; }
  std::filesystem::path queueFile() const { return hooks_.folder / "auth-callbacks.json"; }
  std::filesystem::path traceFile() const { return hooks_.folder / "auth-trace.jsonl"; }

  static constexpr const char* notAuthorizeText = "ログインの URL ではありません";
  static constexpr const char* notSavedText = "ログインの戻りを保存できませんでした";

 private:
  void sessionEnded(const AuthOutcome& outcome);
  void saveOrWarn();

  SignInHooks hooks_;
  AuthQueue queue_;
  Lifetime<SignIn> life_{this};
};

}  // namespace qvn
