/*
 * Drives OwnCli::run from start to answer with small shell scripts installed as the tool, and
 * checks runChild directly at the end. The fixture gives each test its own home, record folder,
 * work base and defaults file under a temporary directory. A typical test installs a script,
 * stores consent, adjusts the options before building an OwnCli, then iterates the main context
 * until the answer arrives. Scripts write what they saw into the record folder, and the test reads
 * it back afterwards.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include "assistants-support.h"
#include "base/main-hop.h"
#include "core/assistants/child-run.h"
#include "core/assistants/own-cli.h"
#include "core/settings/user-defaults.h"
#include "test-support.h"

namespace qvn {
namespace {

using Json = nlohmann::json;

// This is shell text, not tool output, so tests can put commands before or after it. Whatever goes
// in front must end with a line break.
const char* kSuccess =
    R"(echo '{"type":"system","subtype":"init","apiKeySource":"none"}'
echo '{"type":"result","subtype":"success","is_error":false,"result":"答え","total_cost_usd":0.25}')";

class RunnerTest : public test::TempDir {
 protected:
  // The base SetUp runs first because the paths below are built on dir. The work base is only
  // named here, not created, so the runner has to make it. Tests about time limits lower seconds
  // before they build their runner.
  void SetUp() override {
    TempDir::SetUp();
    home = dir / "home";
    rec = dir / "rec";
    std::filesystem::create_directories(home / ".local/bin");
    std::filesystem::create_directories(rec);
    options.home = home.string();
    options.defaults = dir / "user-defaults.json";
    options.workBase = dir / "work";
    options.seconds = 20;
    options.killGrace = 0.5;
  }

  // The stand-in tool at the first install place; "$REC" names the record folder.
  void install(std::string body) {
    // The search starts again from the front after each replacement, which ends only as long as
    // the record path itself does not contain "$REC".
    for (auto at = body.find("$REC"); at != std::string::npos; at = body.find("$REC"))
      body.replace(at, 4, rec.string());
    const auto tool = home / ".local/bin/claude";
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // Starting a script that is still open for writing would fail on Linux.
    std::ofstream(tool) << "#!/bin/sh\n" << body << "\n";
    ::chmod(tool.c_str(), 0755);
  }

  // Goes through the defaults file and not through the runner. RefusalsComeInOrder stores consent
  // after its OwnCli exists and expects the next run to see it.
  void consent() { UserDefaults(options.defaults).set(OwnCli::consentKey, true); }

  static Json ask(const std::string& text, Json extra = Json::object()) {
    Json args = {{"system", "指示"}, {"messages", Json::array({{{"role", "user"}, {"text", text}}})}};
    args.update(extra);
    return args;
  }

  // Blocks until the answer is there. After 30 seconds of silence waitAnswer returns an error text
  // of its own, so a lost reply shows up as a failed comparison and not as a hang.
  Answer run(OwnCli& cli, const Json& args) {
    return test::waitAnswer([&](AnswerDone done) { cli.run(args, std::move(done)); });
  }

  // For a missing folder is_empty reports through ec and returns false, so the second half counts
  // "not there" as empty too.
  bool workBaseEmpty() const {
    std::error_code ec;
    return std::filesystem::is_empty(options.workBase, ec) || !std::filesystem::exists(options.workBase);
  }

  std::filesystem::path home, rec;
  OwnCli::Options options;
};

TEST_F(RunnerTest, SuccessfulRunGetsFixedArgumentsPromptOnInputAndPrivateFolder) {
  // printf repeats its format for each argument, so args holds one argument per line. The working
  // folder and its mode are taken from inside the run, because the folder is gone once the answer
  // is in.
  install(std::string(R"(printf '%s\n' "$@" > $REC/args
cat > $REC/stdin
pwd > $REC/pwd
stat -c %a . > $REC/mode
)") + kSuccess);
  consent();
  OwnCli cli(options);
  const Json args = {{"system", "先生として答える"},
                     {"model", "sonnet"},
                     {"messages", Json::array({{{"role", "user"}, {"text", "A"}},
                                               {{"role", "assistant"}, {"text", "B"}},
                                               {{"role", "user"}, {"text", "なぜ？"}}})}};
  const auto a = run(cli, args);
  ASSERT_FALSE(a.error) << *a.error;
  EXPECT_EQ(a.value->at("text"), "答え");
  EXPECT_EQ(a.value->at("ok"), true);
  // 0.25 has an exact binary form, so plain equality is enough here.
  EXPECT_EQ(a.value->at("costUsd"), 0.25);
  EXPECT_EQ(a.value->at("apiKeySource"), "none");
  EXPECT_EQ(a.value->at("model"), "sonnet");
  EXPECT_TRUE(a.value->at("ms").is_number_integer());

  std::string expectArgs;
  // Rebuilds what the script's printf wrote, which checks the number and order of the arguments as
  // well as their text.
  for (const auto& s : OwnCli::arguments("先生として答える", "sonnet")) expectArgs += s + "\n";
  EXPECT_EQ(test::slurp(rec / "args"), expectArgs);
  EXPECT_EQ(test::slurp(rec / "stdin"), *OwnCli::prompt(args["messages"]));
  const auto pwd = test::slurp(rec / "pwd");
  // Only the start of the path is fixed: rfind with position 0 is a "starts with" test. The rest
  // of the folder name differs and pwd adds a line break.
  EXPECT_EQ(pwd.rfind((options.workBase / "qvn-own-cli-").string(), 0), 0u) << pwd;
  EXPECT_EQ(test::slurp(rec / "mode"), "700\n");
  // There is no waiting here: the private folder must already be removed when the answer is
  // delivered.
  EXPECT_TRUE(workBaseEmpty());
  EXPECT_FALSE(cli.running());
}

TEST_F(RunnerTest, ChildGetsOnlyTheRebuiltEnvironment) {
  ::setenv("ANTHROPIC_API_KEY", "sk-test-should-not-pass", 1);
  ::setenv("CLAUDE_CODE_OAUTH_TOKEN", "tok", 1);
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  // /proc/$$/environ holds the environment the shell was started with, so variables the shell sets
  // for itself later do not appear. Entries are separated by NUL bytes, which tr turns into lines.
  install(std::string("tr '\\0' '\\n' < /proc/$$/environ > $REC/env\n") + kSuccess);
  consent();
  OwnCli cli(options);
  ASSERT_FALSE(run(cli, ask("q")).error);
  std::ifstream in(rec / "env");
  std::map<std::string, std::string> got;
  // Splits at the first "=", so a value that contains the sign stays whole.
  for (std::string line; std::getline(in, line);) got[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  // This is an upper bound: any of these names may be absent, but one outside the list fails the
  // test. The two tokens set above must therefore not turn up.
  const std::set<std::string> allowed = {"HOME", "USER", "LOGNAME", "PATH", "LANG", "LC_ALL", "TMPDIR", "SHELL"};
  for (const auto& [k, v] : got) EXPECT_TRUE(allowed.count(k)) << k;
  EXPECT_EQ(got["HOME"], home.string());
  EXPECT_EQ(got["USER"], OwnCli::userName());
  EXPECT_EQ(got["LOGNAME"], OwnCli::userName());
  EXPECT_EQ(got["LANG"], "ja_JP.UTF-8");
  EXPECT_EQ(got["PATH"].rfind(home.string() + "/.local/bin:", 0), 0u);
  ::unsetenv("ANTHROPIC_API_KEY");
  ::unsetenv("CLAUDE_CODE_OAUTH_TOKEN");
}

// Stand-in tools that misbehave; each run ends within its limit with the
// expected outcome and leaves the runner free for the next one.
TEST_F(RunnerTest, MisbehavingToolsEndWithinTheLimit) {
  // 150 KB in 37,500 characters: far beyond a pipe's buffer, inside the prompt limit.
  std::string big;
  // This character takes four bytes in UTF-8 but counts once, so the prompt is large in bytes and
  // still below the limit of 40000 characters.
  for (int i = 0; i < 37500; ++i) big += "\U0002000B";
  struct Case {
    const char* name;
    std::string body;
    std::string prompt;
    std::optional<std::string> error;
    double maxSeconds;
  };
  // The result lines come before the three million filler bytes, so they lie inside the two
  // million bytes that runChild keeps and the answer can still be read.
  const std::string flood = std::string(kSuccess) + "\nhead -c 3000000 /dev/zero | tr '\\0' 'x'";
  // A case without an error text expects the normal answer. In the SIGTERM case the ignored signal
  // is inherited by the background sleep, which also holds the output pipe open, so both processes
  // have to be ended by force. Its bound is 5 s: 1.5 s run limit, 0.5 s grace and 3 s on top.
  const Case cases[] = {
      {"never reads a large prompt", std::string("sleep 0.3\n") + kSuccess, big, std::nullopt, 5},
      {"writes a lot before it reads",
       "head -c 200000 /dev/zero | tr '\\0' ' '\necho\ncat > /dev/null\n" + std::string(kSuccess), big, std::nullopt,
       5},
      {"exits at once", "exit 0", big, OwnCli::errFailed, 5},
      {"floods its output", flood, "q", std::nullopt, 10},
      {"ignores SIGTERM, child keeps the pipe",
       "trap '' TERM\nsleep 60 &\necho $! > $REC/grandchild\necho $$ > $REC/self\n" + std::string(kSuccess) +
           "\nsleep 60",
       "q", OwnCli::errTimeout, 1.5 + 0.5 + 1.0 + 2.0},
      {"not logged in",
       R"(echo '{"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login"}')",
       "q", OwnCli::errLogin, 5},
      {"empty answer", R"(echo '{"type":"result","subtype":"success","is_error":false,"result":""}')", "q",
       OwnCli::errFailed, 5},
      {"cannot start", "", "q", OwnCli::errStart, 5},
  };
  options.seconds = 1.5;
  consent();
  // One runner serves all cases, so a case that left it busy would make the next one fail.
  OwnCli cli(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install(c.body);
    if (std::string(c.name) == "cannot start") {
      // Overwriting the file keeps the mode that install set, so the start fails because of the
      // missing interpreter and not for lack of permission.
      std::ofstream(home / ".local/bin/claude") << "#!/nonexistent/interpreter\n";
    }
    const auto began = std::chrono::steady_clock::now();
    const auto a = run(cli, ask(c.prompt));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(a.error, c.error);
    if (!c.error && a.value) {
      EXPECT_EQ(a.value->at("text"), "答え");
    }
    EXPECT_LT(took, c.maxSeconds);
    EXPECT_FALSE(cli.running());
    EXPECT_TRUE(workBaseEmpty());
  }
  // Looks at the processes of the SIGTERM case after all cases are through. An empty record would
  // give 0, so the id is checked first; alive counts a zombie as gone.
  for (const char* pidFile : {"grandchild", "self"}) {
    const long pid = std::atol(test::slurp(rec / pidFile).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(test::alive(pid)) << pidFile;
  }
}

TEST_F(RunnerTest, RateLimitReportComesWithFailed) {
  install(R"(echo '{"type":"rate_limit_event","rate_limit_info":{"status":"rejected","resetsAt":5}}'
echo '{"type":"result","subtype":"error_during_execution","is_error":true}')");
  consent();
  OwnCli cli(options);
  const auto a = run(cli, ask("q"));
  EXPECT_EQ(a.error, OwnCli::errFailed);
  // An answer can carry an error and a value together. Here the value holds nothing but the limit
  // report, and the integer 5 from the tool compares equal to 5.0.
  ASSERT_TRUE(a.value);
  EXPECT_EQ(*a.value, (Json{{"rateLimit", {{"status", "rejected"}, {"resetsAt", 5.0}}}}));
}

TEST_F(RunnerTest, TimeOutWinsOverAFinishedAnswer) {
  // exec replaces the shell with sleep, so the process lives on after printing a complete result.
  // At 0.5 s the time-out decides the outcome, although the answer could already be read.
  install(std::string(kSuccess) + "\nexec sleep 30");
  options.seconds = 0.5;
  consent();
  OwnCli cli(options);
  EXPECT_EQ(run(cli, ask("q")).error, OwnCli::errTimeout);
}

// Consent is checked first, then the arguments, then the search for the tool. No tool is installed
// in this test, so errNotFound is the sign that the arguments were accepted.
TEST_F(RunnerTest, RefusalsComeInOrder) {
  OwnCli cli(options);
  const Json bad = {{"system", ""}, {"messages", "x"}};
  EXPECT_EQ(run(cli, bad).error, OwnCli::errNotAllowed);  // tool missing and arguments bad too
  consent();
  const std::string s24000(24000, 's');
  struct Row {
    const char* name;
    Json args;
    const char* error;
  };
  const Json one = Json::array({{{"role", "user"}, {"text", "q"}}});
  // The limits are inclusive: 24000 characters of system text and 40000 of prompt pass, one more
  // is refused. A single user message goes into the prompt unchanged, so its length is the
  // prompt's length.
  const Row rows[] = {
      {"no system", {{"messages", one}}, OwnCli::errArgs},
      {"empty system", {{"system", ""}, {"messages", one}}, OwnCli::errArgs},
      {"system too long", {{"system", s24000 + "s"}, {"messages", one}}, OwnCli::errArgs},
      {"messages not a list", {{"system", "x"}, {"messages", "q"}}, OwnCli::errArgs},
      {"a message not a map", {{"system", "x"}, {"messages", Json::array({"q"})}}, OwnCli::errArgs},
      {"ends with the answer",
       {{"system", "x"}, {"messages", Json::array({{{"role", "assistant"}, {"text", "a"}}})}},
       OwnCli::errArgs},
      {"prompt too long",
       {{"system", "x"}, {"messages", Json::array({{{"role", "user"}, {"text", std::string(40001, 'p')}}})}},
       OwnCli::errArgs},
      {"system of 24000 passes to the tool search", {{"system", s24000}, {"messages", one}}, OwnCli::errNotFound},
      {"prompt of 40000 passes",
       {{"system", "x"}, {"messages", Json::array({{{"role", "user"}, {"text", std::string(40000, 'p')}}})}},
       OwnCli::errNotFound},
  };
  for (const auto& r : rows) EXPECT_EQ(run(cli, r.args).error, r.error) << r.name;
}

TEST_F(RunnerTest, OneRunAtATime) {
  install(std::string("sleep 0.5\n") + kSuccess);
  consent();
  OwnCli cli(options);
  std::optional<Answer> first;
  // run returns while the tool is still sleeping; first is filled later, when the main context is
  // iterated.
  cli.run(ask("q"), [&](Answer a) { first = std::move(a); });
  EXPECT_TRUE(cli.running());
  // The refusal must leave the first run alone: its answer still arrives below without an error,
  // and after that the runner accepts work again.
  EXPECT_EQ(run(cli, ask("q")).error, OwnCli::errBusy);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!first && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->error);
  EXPECT_FALSE(run(cli, ask("q")).error);
}

TEST_F(RunnerTest, RunnerGoingAwayStopsTheTool) {
  // The grandchild's id is written last, so once that line is complete the self file is complete
  // too.
  install("echo $$ > $REC/self\nsleep 60 &\necho $! > $REC/grandchild\nsleep 60");
  consent();
  bool answered = false;
  {
    OwnCli cli(options);
    cli.run(ask("q"), [&](Answer) { answered = true; });
    // The file shows before the shell has written to it: wait for the whole line,
    // or the check below reads no id and passes without looking.
    ASSERT_TRUE(test::waitFor([&] {
      const auto line = test::slurp(rec / "grandchild");
      return !line.empty() && line.back() == '\n';
    }));
  }
  for (const char* pidFile : {"self", "grandchild"}) {
    const long pid = std::atol(test::slurp(rec / pidFile).c_str());
    // Polls, since the processes may take a moment to disappear after the runner's destructor has
    // returned.
    EXPECT_TRUE(test::waitFor([&] { return !test::alive(pid); })) << pidFile;
  }
  // The worker's late reply finds no runner and is dropped.
  EXPECT_TRUE(test::waitFor([] { return pendingWork() == 0; }));
  // Checked after pending work has dropped to zero; earlier, a reply could still be on its way and
  // the check would prove nothing.
  EXPECT_FALSE(answered);
}

TEST_F(RunnerTest, ConsentIsAskedOnlyWhenNeededAndForgotten) {
  OwnCli cli(options);
  int asked = 0;
  // Builds a question that counts itself and replies at once, so got can be read right after
  // allow. yes is captured by copy because the parameter is gone by the time the question is
  // asked.
  const auto answer = [&](bool yes) {
    return [&, yes](std::function<void(bool)> reply) {
      ++asked;
      reply(yes);
    };
  };
  std::optional<bool> got;
  cli.allow(answer(true), [&](bool b) { got = b; });
  EXPECT_EQ(got, false);  // no tool: no question
  EXPECT_EQ(asked, 0);

  install(kSuccess);
  cli.allow(answer(false), [&](bool b) { got = b; });
  EXPECT_EQ(got, false);
  // A refusal is not stored, so the next call to allow asks again.
  EXPECT_FALSE(UserDefaults(options.defaults).get(OwnCli::consentKey));
  cli.allow(answer(true), [&](bool b) { got = b; });
  EXPECT_EQ(got, true);
  EXPECT_EQ(cli.status(), (Json{{"found", true}, {"allowed", true}}));

  std::filesystem::remove(home / ".local/bin/claude");
  asked = 0;
  cli.allow(answer(false), [&](bool b) { got = b; });
  EXPECT_EQ(got, true);  // stored consent holds even with the tool gone
  EXPECT_EQ(asked, 0);

  cli.forget();
  EXPECT_FALSE(UserDefaults(options.defaults).get(OwnCli::consentKey));  // removed, not false
  EXPECT_EQ(cli.status(), (Json{{"found", false}, {"allowed", false}}));
}

TEST_F(RunnerTest, LeftoversAreRemovedWithoutFollowingLinks) {
  const auto outside = dir / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  // The script leaves a link to a folder, a link to a file and two folders without write
  // permission, whose entries an ordinary user cannot delete until the mode is changed. The
  // clean-up must get through these folders and remove the links themselves, not their targets.
  install("ln -s " + outside.string() + " link\nln -s " + (outside / "keep.txt").string() +
          " file\nmkdir -p locked/inner && touch locked/inner/x && chmod 500 locked locked/inner\n" + kSuccess);
  consent();
  OwnCli cli(options);
  EXPECT_FALSE(run(cli, ask("q")).error);
  EXPECT_TRUE(workBaseEmpty());
  EXPECT_EQ(test::slurp(outside / "keep.txt"), "keep");
  struct stat st {};
  ASSERT_EQ(::stat(options.workBase.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RunnerTest, WorkBaseThatIsALinkIsNotUsed) {
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
  options.workBase = dir / "link";
  install("touch $REC/ran\n" + std::string(kSuccess));
  consent();
  OwnCli cli(options);
  EXPECT_EQ(run(cli, ask("q")).error, OwnCli::errStart);
  // The missing record shows that the script was not started at all, and the empty target folder
  // that nothing was written through the link.
  EXPECT_FALSE(std::filesystem::exists(rec / "ran"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
  EXPECT_FALSE(cli.running());
}

TEST(ChildRun, KeepsOnlyTheCapAndDrainsTheRest) {
  ChildSpec job;
  job.path = "/bin/sh";
  // The output exceeds the cap by a million bytes. A reader that stopped at the cap would leave
  // head blocked on a full pipe until the 10 s limit, so status 0 without a time-out shows the
  // surplus was read and dropped.
  job.args = {"-c", "head -c 3000000 /dev/zero; echo done >&2"};
  job.seconds = 10;
  const auto out = runChild(job);
  EXPECT_EQ(out.output.size(), 2000000u);
  EXPECT_EQ(out.status, 0);
  EXPECT_FALSE(out.timedOut);
}

TEST(ChildRun, NoPathSearchAndNoShell) {
  ChildSpec job;
  job.path = "sh";  // a bare name is not looked up along PATH
  job.args = {"-c", "exit 0"};
  // A status of -1 stands for a program that did not start; a shell found along PATH would have
  // ended with 0.
  EXPECT_EQ(runChild(job).status, -1);
}

}  // namespace
}  // namespace qvn
