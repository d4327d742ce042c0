/*
 * Runs the installed tool, one run at a time, once the user's consent is stored. run does its
 * checks on the calling thread, then a worker makes a private folder, runs the child there and
 * parses the output, and a guarded callback on the main context clears the busy flag and replies.
 * Worker and callback share one heap result, written by the first before the second reads it. The
 * child's process group is shared through live_, which lets the destructor stop a run under way.
 */
#include "core/assistants/own-cli.h"

#include <signal.h>

#include <chrono>
#include <memory>

#include "core/assistants/child-run.h"
#include "base/main-hop.h"
#include "base/text.h"
#include "base/chars.h"
#include "core/assistants/work-folder.h"
#include "core/settings/user-defaults.h"
#include "base/ids.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace qvn {
namespace {

OwnCli::Env processEnvironment() {
  OwnCli::Env env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    // The split is at the first "=", so "A=b=c" gives the name "A" and the value "b=c". Of two
    // entries with the same name, emplace keeps the first.
    if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

// The defaults matter: when no folder could be made, `outcome.status` is still -1 and `record`
// still null, which mapOutcome reports as a failed start.
struct RunResult {
  ChildOutcome outcome;
  nlohmann::json record;
  std::int64_t ms = 0;
};

Answer mapOutcome(RunResult r, const std::string& model) {
  // These two exits must stay ahead of any use of `record`, which is filled only for a run that
  // started and ended in time.
  if (r.outcome.timedOut) return Answer::fail(OwnCli::errTimeout);
  if (r.outcome.status == -1) return Answer::fail(OwnCli::errStart);
  auto& record = r.record;
  record["ms"] = r.ms;
  record["model"] = model;
  // Tested before the general failure, because a login problem also leaves "ok" false and would
  // otherwise end as errFailed.
  if (auto n = record.find("notLoggedIn"); n != record.end() && *n == true) return Answer::fail(OwnCli::errLogin);
  const auto ok = record.find("ok");
  const auto text = record.find("text");
  // A run reported as successful but with a missing or empty text still counts as failed.
  if (ok != record.end() && *ok == true && text != record.end() && text->is_string() &&
      !text->get_ref<const std::string&>().empty())
    return Answer::ok(std::move(record));
  Answer failed = Answer::fail(OwnCli::errFailed);
  // A failed answer still carries the rate-limit data if the tool sent any, so the page gets it
  // along with the error.
  if (auto limit = record.find("rateLimit"); limit != record.end())
    failed.value = nlohmann::json{{"rateLimit", *limit}};
  return failed;
}

}  // namespace

OwnCli::OwnCli() = default;

OwnCli::OwnCli(Options options) : options_(std::move(options)) {}

// The exchange reads the group and leaves the mark in one atomic step, so a group cannot be
// published unseen in between. The test for a positive value is needed because kill with 0 would
// signal the caller's own process group.
OwnCli::~OwnCli() {
  // -1 tells a run that is still starting to kill its tool itself.
  if (const pid_t group = live_->exchange(-1); group > 0) ::kill(-group, SIGKILL);
}

std::string OwnCli::home() const { return options_.home.empty() ? userHome() : options_.home; }

std::filesystem::path OwnCli::defaultsFile() const {
  return options_.defaults.empty() ? UserDefaults::standardPath() : options_.defaults;
}

OwnCli::Json OwnCli::status() const {
  return {{"found", find(home(), &OwnCli::executableFile).has_value()},
          {"allowed", UserDefaults(defaultsFile()).boolean(consentKey)}};
}

void OwnCli::allow(const Ask& ask, std::function<void(bool)> done) {
  // Stored consent is answered without a question, and without an installed tool the question is
  // not asked at all.
  if (UserDefaults(defaultsFile()).boolean(consentKey)) return done(true);
  if (!find(home(), &OwnCli::executableFile)) return done(false);
  // The callback holds the file path, not `this`, so the user may answer after this object has
  // gone.
  ask([file = defaultsFile(), done = std::move(done)](bool yes) {
    if (yes && !UserDefaults(file).set(consentKey, true)) {
      // Nothing stored: the next run would ask for consent again anyway.
      return done(false);
    }
    done(yes);
  });
}

void OwnCli::forget() { UserDefaults(defaultsFile()).remove(consentKey); }

void OwnCli::run(const Json& args, AnswerDone done) {
  // Each refusal in this method calls `done` before run returns; only a started run replies later.
  if (!UserDefaults(defaultsFile()).boolean(consentKey)) return done(Answer::fail(errNotAllowed));
  if (!args.is_object()) return done(Answer::fail(errArgs));
  const auto system = args.find("system");
  if (system == args.end() || !system->is_string() || system->get_ref<const std::string&>().empty() ||
      Text::charCount(system->get_ref<const std::string&>()) > Limits::system)
    return done(Answer::fail(errArgs));
  const auto messages = args.find("messages");
  if (messages == args.end() || !messages->is_array()) return done(Answer::fail(errArgs));
  for (const auto& m : *messages)
    if (!m.is_object()) return done(Answer::fail(errArgs));
  auto text = prompt(*messages);
  // The limit counts characters, not bytes, and applies to the joined text with its headings and
  // earlier messages.
  if (!text || Text::charCount(*text) > Limits::prompt) return done(Answer::fail(errArgs));
  const std::string userHomeDir = home();
  const auto path = find(userHomeDir, &OwnCli::executableFile);
  if (!path) return done(Answer::fail(errNotFound));
  if (running_) return done(Answer::fail(errBusy));
  // Set only after the last refusal, since nothing but the callback at the end clears it.
  running_ = true;

  const auto modelField = args.find("model");
  const std::string chosen = model(modelField == args.end() ? nullptr : &*modelField);

  ChildSpec job;
  job.path = *path;
  job.args = arguments(system->get<std::string>(), chosen);
  job.env = environment(processEnvironment(), userHomeDir, userName());
  job.input = std::move(*text);
  job.seconds = options_.seconds;
  job.killGrace = options_.killGrace;
  job.cap = outputCap;
  // A shared copy keeps the atomic alive for the worker even if this object is destroyed during
  // the run.
  job.live = live_;
  const auto base = options_.workBase.empty() ? WorkFolder::privateBase() : options_.workBase;

  auto result = std::make_shared<RunResult>();
  offMain(
      [job = std::move(job), base, result]() mutable {
        // The measured time covers making the folder, the run, removing the folder and parsing.
        const auto started = std::chrono::steady_clock::now();
        // Without its private folder the tool is not started at all (START).
        const auto folder = WorkFolder::make(base, "qvn-own-cli-" + Ids::uuidUpper());
        if (folder) {
          job.cwd = *folder;
          result->outcome = runChild(job);
          WorkFolder::remove(*folder);
        }
        // The repair comes before parsing because the byte cap can cut a multi-byte character in
        // half.
        if (!result->outcome.timedOut && result->outcome.status != -1)
          result->record = parse(Text::repairUtf8(result->outcome.output));
        result->ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      },
      life_.watch().guard([result, chosen, done = std::move(done)](OwnCli& cli) {
        // Cleared before `done`, so that the receiver may start the next run from inside its
        // callback.
        cli.running_ = false;
        done(mapOutcome(std::move(*result), chosen));
      }));
}

}  // namespace qvn
