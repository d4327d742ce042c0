/*
 * Drives SignIn with its outside effects replaced by SignInHooks: a clock the tests move, a
 * session that ends when a test says so, and lists that collect events and warnings. The usual
 * path is openAuth with an accepted address, end() with an outcome, then a look at the events sent
 * to the page, the saved queue and the trace file. A callback waits in the queue until ackAuth
 * confirms it or it grows too old. Several tests put a folder where a file belongs, which makes
 * saving fail.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/digest.h"
#include "core/rules/constants.h"
#include "core/signin/sign-in.h"
#include "test-support.h"

namespace qvn {
namespace {

const std::string CB = Rules::callback;

std::string goodAuthorize() { return Rules::authOrigin + "/auth/v1/authorize?provider=google&redirect_to=" + CB; }

// A handoff over a temporary folder with a session layer that only records.
class Handoff : public test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    hooks.folder = dir;
    // Reads the member on each call, so a test moves time on by changing clock.
    hooks.now = [this] { return clock; };
    hooks.random16 = [] { return std::string(32, 'f'); };
    hooks.traceTime = [] { return std::string("2026-12-19T08:00:00Z"); };
    hooks.startSession = [this](const std::string& url, const std::string& scheme,
                                std::function<void(const AuthOutcome&)> done) -> std::optional<AuthStartError> {
      // A forced refusal comes before the busy check, and both return before the count, so starts
      // holds only the sessions that really began.
      if (startRefusal) return startRefusal;
      if (running) return AuthStartError::busy;
      ++starts;
      startedURL = url;
      EXPECT_EQ(scheme, Rules::scheme);
      running = std::move(done);
      return std::nullopt;
    };
    hooks.emit = [this](const std::string& name, const nlohmann::json& payload) {
      events.push_back(name + " " + payload.dump());
    };
    hooks.bringForward = [this] { ++forward; };
    hooks.qa = [this](const std::string& line) { qa.push_back(line); };
    hooks.warn = [this](const std::string& line) { warnings.push_back(line); };
  }

  // Tests that alter hooks do so before this call. A second call destroys the earlier SignIn, so a
  // reference from the first call must not be used after it.
  SignIn& make() {
    signIn = std::make_unique<SignIn>(hooks);
    signIn->start();
    return *signIn;
  }
  // The running session ends; it is idle again before the handoff hears of it.
  void end(const AuthOutcome& outcome) {
    auto done = std::move(running);
    // A moved-from std::function may still hold something, so it is cleared explicitly; otherwise
    // the next start could be answered as busy.
    running = nullptr;
    ASSERT_TRUE(done);
    done(outcome);
  }
  std::string traceText() const { return test::slurp(dir / "auth-trace.jsonl"); }
  std::string queueText() const { return test::slurp(dir / "auth-callbacks.json"); }
  // A folder in the queue file's place: every save fails until it is gone.
  void blockQueue() const {
    // create_directory cannot replace a regular file, so the file goes first. Removing a file that
    // is not there does no harm.
    std::filesystem::remove(dir / "auth-callbacks.json");
    std::filesystem::create_directory(dir / "auth-callbacks.json");
  }
  void unblockQueue() const { std::filesystem::remove(dir / "auth-callbacks.json"); }

  SignInHooks hooks;
  std::unique_ptr<SignIn> signIn;
  // In milliseconds, the unit of Rules::authTTLms, which tests add to it.
  std::uint64_t clock = 5000000;
  std::optional<AuthStartError> startRefusal;
  // The completion of the session now open. While it is set, another start is answered as busy.
  std::function<void(const AuthOutcome&)> running;
  int starts = 0, forward = 0;
  std::string startedURL;
  std::vector<std::string> events, qa, warnings;
};

TEST_F(Handoff, RefusedAddressRepliesTracesAndOpensNothing) {
  SignIn& s = make();
  // Only the path differs from goodAuthorize(), token in place of authorize, so the right origin,
  // provider and redirect are not enough. A returned text is the refusal; nullopt means the
  // address was accepted.
  EXPECT_EQ(s.openAuth(Rules::authOrigin + "/auth/v1/token?provider=google&redirect_to=" + CB),
            "ログインの URL ではありません");
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(traceText(),
            R"({"at":"2026-12-19T08:00:00Z","detail":"invalid_authorize_url","stage":"open_refused","via":"none"})"
            "\n");
}

TEST_F(Handoff, CodeRoundTripKeepsNoCodeOnceConfirmed) {
  SignIn& s = make();
  EXPECT_EQ(s.openAuth(goodAuthorize()), std::nullopt);
  EXPECT_EQ(startedURL, goodAuthorize());
  end(AuthOutcome::callback(CB + "?code=round-trip-code"));
  // The id is the SHA-256 of the code, so an acknowledged callback can be remembered without
  // keeping the code itself.
  const std::string id = Digest::sha256Hex("round-trip-code");
  ASSERT_EQ(events.size(), 1u);
  const AuthCallback expected{id, CB + "?code=round-trip-code", clock};
  EXPECT_EQ(events[0], "qvn-auth-callback " + expected.json().dump());
  EXPECT_EQ(forward, 1);
  EXPECT_NE(queueText().find("round-trip-code"), std::string::npos);  // waiting for the page

  auto listed = s.authCallbacks();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, id);
  clock += 10;
  EXPECT_EQ(s.ackAuth(id, "ok"), std::nullopt);
  EXPECT_TRUE(s.authCallbacks()->empty());
  EXPECT_EQ(queueText().find("round-trip-code"), std::string::npos);
  // The id stays behind among the acknowledged ones, which is how the replay below is recognised.
  EXPECT_NE(queueText().find(id), std::string::npos);
  const std::string trace = traceText();
  // The trace file stays after the queue has dropped the code, so the code must not get into it at
  // any stage.
  EXPECT_EQ(trace.find("round-trip"), std::string::npos);
  EXPECT_EQ(trace.find("auth-callback"), std::string::npos);
  for (const char* stage : {"open_requested", "session_started", "callback_received", "page_exchange"})
    EXPECT_NE(trace.find(stage), std::string::npos) << stage;
  EXPECT_NE(trace.find(R"("detail":"ok","stage":"page_exchange","via":"page")"), std::string::npos);

  // The same code from a second session is a replay.
  events.clear();
  s.openAuth(goodAuthorize());
  end(AuthOutcome::callback(CB + "?code=round-trip-code"));
  // The replay ends as failed, and the page gets no second callback event.
  EXPECT_EQ(events, std::vector<std::string>{R"(qvn-auth-ended {"reason":"failed"})"});
  EXPECT_NE(traceText().find(R"("detail":"code","stage":"callback_duplicate","via":"aswebauth")"), std::string::npos);
}

TEST_F(Handoff, SessionEndingsBecomeEventsAndTraceDetails) {
  SignIn& s = make();
  struct Row {
    AuthOutcome outcome;
    std::string reason, stage, detail;
  };
  // An empty reason marks the row that reaches the page as a callback, not as an ended session. A
  // provider's error is still a well-formed callback, while a code with a token in the fragment is
  // not.
  const Row rows[] = {
      {AuthOutcome::cancelled(), "cancelled", "session_cancelled", "user"},
      {AuthOutcome::failed(-2), "failed", "session_failed", "-2"},
      {AuthOutcome::callback(CB + "?code=x#token=y"), "failed", "callback_invalid", "shape"},
      {AuthOutcome::callback(CB + "?error=access_denied&error_description=a%40b"), "", "callback_received",
       "access_denied"},
  };
  for (const auto& r : rows) {
    events.clear();
    ASSERT_EQ(s.openAuth(goodAuthorize()), std::nullopt);
    end(r.outcome);
    if (!r.reason.empty())
      EXPECT_EQ(events, std::vector<std::string>{R"(qvn-auth-ended {"reason":")" + r.reason + "\"}"});
    else EXPECT_EQ(events.size(), 1u);
    // JSON keys are written in alphabetical order, so one search text can span detail, stage and
    // via.
    EXPECT_NE(traceText().find(R"("detail":")" + r.detail + R"(","stage":")" + r.stage + R"(","via":"aswebauth")"),
              std::string::npos)
        << r.stage;
  }
  // error_description is dropped before the callback is queued; only the error word is kept.
  EXPECT_EQ(s.queue().pending.back().url, CB + "?error=access_denied");
}

TEST_F(Handoff, BusyAndStartFailuresAnswerThroughEventsOnly) {
  SignIn& s = make();
  ASSERT_EQ(s.openAuth(goodAuthorize()), std::nullopt);
  // The address is good, so openAuth returns no error even while busy. The page learns of it from
  // the event, one for each attempt.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(s.openAuth(goodAuthorize()), std::nullopt);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(events, std::vector<std::string>(30, R"(qvn-auth-ended {"reason":"busy"})"));
  EXPECT_TRUE(running);  // the first session goes on untouched
  end(AuthOutcome::cancelled());

  events.clear();
  startRefusal = AuthStartError::cannotStart;
  EXPECT_EQ(s.openAuth(goodAuthorize()), std::nullopt);
  EXPECT_EQ(events, std::vector<std::string>{R"(qvn-auth-ended {"reason":"failed"})"});
  EXPECT_NE(traceText().find(R"("detail":"cannotstart","stage":"session_start_failed")"), std::string::npos);
}

TEST_F(Handoff, ScriptedBuildOnlyRecordsTheAcceptedOpen) {
  hooks.scripted = true;
  SignIn& s = make();
  EXPECT_EQ(s.openAuth(goodAuthorize()), std::nullopt);
  // No session starts in this mode, so the return is fed in through handleCallbackURL below. It is
  // traced as usual, with the caller's own word as via.
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(qa, (std::vector<std::string>{"auth-trace open_requested none authorize_url_ok", "open_auth accepted"}));
  EXPECT_TRUE(s.handleCallbackURL(CB + "?code=qa", "autotest"));
  EXPECT_NE(traceText().find(R"("detail":"code","stage":"callback_received","via":"autotest")"), std::string::npos);
}

TEST_F(Handoff, AckWorksOnACopyWhenTheSaveFails) {
  SignIn& s = make();
  ASSERT_TRUE(s.handleCallbackURL(CB + "?code=kept", "autotest"));
  const std::string id = s.queue().pending.front().id;
  blockQueue();
  EXPECT_EQ(s.ackAuth(id, "ok"), "ログインの戻りを保存できませんでした");
  // The change takes effect only once it is saved. After a failed save the callback is still
  // pending and not acknowledged, so the page can confirm it again.
  EXPECT_EQ(s.queue().pending.size(), 1u);
  EXPECT_TRUE(s.queue().acknowledged.empty());
  EXPECT_EQ(traceText().find("page_exchange"), std::string::npos);
  // nullopt reports the failure; an empty list would tell the page that nothing is waiting.
  EXPECT_EQ(s.authCallbacks(), std::nullopt);
  unblockQueue();
  auto listed = s.authCallbacks();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
}

TEST_F(Handoff, AckOfAnUnknownIdOnlyPrunesAndTracesTheOutcomeWord) {
  SignIn& s = make();
  ASSERT_TRUE(s.handleCallbackURL(CB + "?code=old", "autotest"));
  // One millisecond past the lifetime, so the first ack below already finds the callback expired.
  clock += Rules::authTTLms + 1;
  // Outcome words are matched exactly: OK in capitals and a missing outcome are both traced as
  // unknown.
  const std::pair<std::optional<std::string>, std::string> rows[] = {
      {"OK", "unknown"}, {std::nullopt, "unknown"}, {"failed", "failed"}, {"ok", "ok"}};
  for (const auto& [outcome, word] : rows) {
    EXPECT_EQ(s.ackAuth("not-pending", outcome), std::nullopt);
    EXPECT_NE(traceText().rfind(R"("detail":")" + word + R"(","stage":"page_exchange")"), std::string::npos);
  }
  EXPECT_TRUE(s.queue().pending.empty());
}

TEST_F(Handoff, SavesThatFailKeepTheCallbackAndSayItOnce) {
  SignIn& s = make();
  blockQueue();
  // The callback is accepted and the page is told even though the save failed, because the copy in
  // memory is enough to go on with.
  EXPECT_TRUE(s.handleCallbackURL(CB + "?code=memory", "autotest"));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(warnings, std::vector<std::string>{"[qvn] ログインの戻りを保存できませんでした"});
  s.pruneAuthQueue();
  // Each failed save adds one line, so the second attempt makes two.
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(s.queue().pending.size(), 1u);
}

TEST_F(Handoff, StartReplacesABadFileWithAValidOne) {
  std::ofstream(dir / "auth-callbacks.json") << "{\"pending\": [oops";
  make();
  // A queue that cannot be parsed counts as empty and is overwritten during start, without a
  // warning.
  EXPECT_EQ(queueText(), R"({"acknowledged":[],"pending":[]})");
  EXPECT_TRUE(warnings.empty());

  blockQueue();
  make();
  // The folder spoils both the reading and the saving, yet only the failed save is reported.
  EXPECT_EQ(warnings, std::vector<std::string>{"[qvn] ログインの戻りを保存できませんでした"});
}

// Start-up's form: the queue is read at once and written back on the main
// loop's idle turn, or not at all once the handoff is gone.
TEST_F(Handoff, StartSavingWhenIdleReadsNowAndWritesBackLater) {
  std::ofstream(dir / "auth-callbacks.json") << "{\"pending\": [oops";
  signIn = std::make_unique<SignIn>(hooks);
  signIn->startSavingWhenIdle();
  // The main loop has not turned yet, so the damaged text is still on disk while the queue in
  // memory is already usable.
  EXPECT_EQ(queueText(), "{\"pending\": [oops");
  EXPECT_TRUE(signIn->queue().pending.empty());
  EXPECT_TRUE(test::waitFor([&] { return queueText() == R"({"acknowledged":[],"pending":[]})"; }));

  // A callback before the idle turn is saved as it arrives; the turn keeps it.
  std::filesystem::remove(dir / "auth-callbacks.json");
  signIn = std::make_unique<SignIn>(hooks);
  signIn->startSavingWhenIdle();
  ASSERT_TRUE(signIn->handleCallbackURL(CB + "?code=early", "autotest"));
  const std::string saved = queueText();
  EXPECT_NE(saved.find("early"), std::string::npos);
  // Lets the main loop run until nothing is pending, so that the idle save has had its turn before
  // the texts are compared.
  test::waitFor([] { return !g_main_context_pending(nullptr); }, 1);
  // The late save must write the queue as it is by then; writing the empty one read at the start
  // would lose the callback.
  EXPECT_EQ(queueText(), saved);

  std::filesystem::remove(dir / "auth-callbacks.json");
  signIn = std::make_unique<SignIn>(hooks);
  signIn->startSavingWhenIdle();
  // Destroyed before the idle turn. The save still waiting must not run on the dead object, and
  // the absent file below shows that it did not.
  signIn.reset();
  test::waitFor([] { return !g_main_context_pending(nullptr); }, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "auth-callbacks.json"));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(Handoff, TickPrunesAndSavesEveryTime) {
  SignIn& s = make();
  ASSERT_TRUE(s.handleCallbackURL(CB + "?code=aging", "autotest"));
  // At exactly the lifetime the callback is kept; one millisecond more drops it.
  clock += Rules::authTTLms;
  s.pruneAuthQueue();
  EXPECT_EQ(s.queue().pending.size(), 1u);
  clock += 1;
  // With the file gone, the text below can only come from a save made by this prune.
  std::filesystem::remove(dir / "auth-callbacks.json");
  s.pruneAuthQueue();
  EXPECT_TRUE(s.queue().pending.empty());
  EXPECT_EQ(queueText(), R"({"acknowledged":[],"pending":[]})");
}

TEST_F(Handoff, ASessionEndingAfterTheHandoffIsGoneDoesNothing) {
  make().openAuth(goodAuthorize());
  // The session layer still holds the completion after this, and end() calls it, so the completion
  // has to notice that its SignIn is gone.
  signIn.reset();
  end(AuthOutcome::cancelled());
  EXPECT_TRUE(events.empty());
}

TEST_F(Handoff, AFailedTraceWriteIsOneLineAndTheSignInGoesOn) {
  SignIn& s = make();
  // A folder in the trace file's place makes the write fail while the queue can still be saved, so
  // the one warning below comes from the trace.
  std::filesystem::create_directory(dir / "auth-trace.jsonl");
  EXPECT_TRUE(s.handleCallbackURL(CB + "?code=t", "autotest"));
  EXPECT_EQ(warnings, std::vector<std::string>{"[qvn] ログインの区間記録を保存できませんでした"});
}

}  // namespace
}  // namespace qvn
