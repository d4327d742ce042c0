// The page's way to the Claude Code command-line tool the user installed:
// the pure rules of a run (static) and the one-run-at-a-time runner.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/main-hop.h"
#include "core/assistants/answer.h"

namespace qvn {

class OwnCli {
 public:
  using Env = std::map<std::string, std::string>;
  using Json = nlohmann::json;
  using IsExecutable = std::function<bool(const std::string&)>;

  struct Limits {
    static constexpr std::size_t system = 24000;
    static constexpr std::size_t prompt = 40000;
    static constexpr std::size_t reply = 12000;
    static constexpr double seconds = 90.0;
  };
  // Only this much of the tool's output is kept; the rest is read and dropped.
  static constexpr std::size_t outputCap = 2000000;

  static constexpr const char* consentKey = "ownCliAllowed";

  static constexpr const char* errNotAllowed = "NOT_ALLOWED: まだ許可されていません";
  static constexpr const char* errArgs = "ARGS: 指示文か質問の形が正しくありません";
  static constexpr const char* errNotFound = "NOT_FOUND: このコンピュータに Claude Code が見つかりません";
  static constexpr const char* errBusy = "BUSY: 前の答えを作っています";
  static constexpr const char* errTimeout = "TIMEOUT: 時間がかかりすぎたので止めました";
  static constexpr const char* errStart = "START: Claude Code を起こせませんでした";
  static constexpr const char* errLogin =
      "LOGIN: Claude Code にログインしていません（ターミナルで claude を開いて、ログインしてください）";
  static constexpr const char* errFailed =
      "FAILED: Claude Code が答えを作れませんでした（使用量を、Claude Code で確かめてください）";

  // ---- rules
  static std::vector<std::string> candidates(const std::string& home);
  static std::optional<std::string> find(const std::string& home, const IsExecutable& isExecutable);
  // With the user's home folder and the real executable-file test.
  static std::optional<std::string> find();
  static std::vector<std::string> arguments(const std::string& system, const std::string& model);
  // `value` is what the page sent under "model"; nullptr when absent.
  static std::string model(const Json* value);
  static Env environment(const Env& from, const std::string& home, const std::string& user);
  static std::optional<std::string> prompt(const Json& messages);
  static Json parse(const std::string& output);

  // The user's home folder ($HOME, else the password database) and login name.
  static std::string userHome();
  static std::string userName();
  // A regular file the current user may execute.
  static bool executableFile(const std::string& path);

  // ---- runner
  struct Options {
    std::string home;                  // empty: the user's home folder
    std::filesystem::path defaults;    // empty: the shared user-defaults file
    std::filesystem::path workBase;    // empty: the per-user private base
    double seconds = Limits::seconds;  // the run's time limit
    double killGrace = 3.0;            // SIGTERM to SIGKILL
  };
  // The consent question; it answers true when the user chose to allow runs.
  using Ask = std::function<void(std::function<void(bool)>)>;

  OwnCli();
  explicit OwnCli(Options options);
  // A run still under way is killed with its process group.
  ~OwnCli();
  OwnCli(const OwnCli&) = delete;
  OwnCli& operator=(const OwnCli&) = delete;

  Json status() const;
  void allow(const Ask& ask, std::function<void(bool)> done);
  void forget();
  // Replies on the main context once the run is over.
  void run(const Json& args, AnswerDone done);
  bool running() const { return running_; }

 private:
  std::string home() const;
  std::filesystem::path defaultsFile() const;

  Options options_;
  bool running_ = false;
  std::shared_ptr<std::atomic<pid_t>> live_ = std::make_shared<std::atomic<pid_t>>(0);
  // Replies of runs that end after the runner is gone are dropped.
  Lifetime<OwnCli> life_{this};
};

}  // namespace qvn
