/*
 * Runs the handoff from the page's request to its confirmation. openAuth checks the address and
 * starts a session; its end reaches sessionEnded, which passes a callback to handleCallbackURL and
 * reports other ends through authEnded. The page then fetches the queue with authCallbacks and
 * confirms with ackAuth. start or startSavingWhenIdle must come first, because both replace queue_
 * with the file's content.
 */
#include "core/signin/sign-in.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/dates.h"
#include "base/ids.h"
#include "core/rules/constants.h"
#include "core/signin/auth-rules.h"
#include "core/signin/auth-trace.h"

namespace qvn {
namespace {

constexpr const char* kViaSession = "aswebauth";

}  // namespace

// Missing hooks get defaults so that they can be called without a test. startSession gets none:
// openAuth tests for it and treats its absence as cannotStart.
SignIn::SignIn(SignInHooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.now) hooks_.now = [] { return Dates::nowMs(); };
  if (!hooks_.random16) hooks_.random16 = [] { return Ids::randomHex(16); };
  if (!hooks_.traceTime) hooks_.traceTime = [] { return AuthTrace::now(); };
  if (!hooks_.emit) hooks_.emit = [](const std::string&, const nlohmann::json&) {};
  if (!hooks_.bringForward) hooks_.bringForward = [] {};
  if (!hooks_.qa) hooks_.qa = [](const std::string&) {};
  if (!hooks_.warn) hooks_.warn = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

void SignIn::saveOrWarn() {
  if (!queue_.save(queueFile())) hooks_.warn(std::string("[qvn] ") + notSavedText);
}

void SignIn::start() {
  // Loading may drop expired or inconsistent entries; saving back brings the file in line.
  queue_ = AuthQueue::load(queueFile(), hooks_.now());
  saveOrWarn();
}

void SignIn::startSavingWhenIdle() {
  queue_ = AuthQueue::load(queueFile(), hooks_.now());
  // The idle turn saves queue_ as it is by then, not a snapshot, so it cannot undo a change made
  // in between.
  toMain(life_.watch().guard([](SignIn& self) { self.saveOrWarn(); }), G_PRIORITY_DEFAULT_IDLE);
}

void SignIn::trace(const std::string& stage, const std::string& via, const std::string& detail) {
  // Only `detail` is sanitised for the QA line; AuthTrace::line sanitises all three words for the
  // file.
  hooks_.qa("auth-trace " + stage + " " + via + " " + AuthTrace::sanitize(detail));
  if (!AuthTrace::append(traceFile(), AuthTrace::line(hooks_.traceTime(), stage, via, detail)))
    hooks_.warn("[qvn] ログインの区間記録を保存できませんでした");
}

std::optional<std::string> SignIn::openAuth(const std::string& url) {
  if (!Rules::authAllowed(url)) {
    trace("open_refused", "none", "invalid_authorize_url");
    return std::string(notAuthorizeText);
  }
  trace("open_requested", "none", "authorize_url_ok");
  if (hooks_.scripted) {
    hooks_.qa("open_auth accepted");
    return std::nullopt;
  }
  auto refused =
      hooks_.startSession
          ? hooks_.startSession(url, Rules::scheme, life_.watch().guard([](SignIn& self, const AuthOutcome& outcome) {
              self.sessionEnded(outcome);
            }))
          : std::optional<AuthStartError>(AuthStartError::cannotStart);
  // An empty result means the session started. Otherwise `done` does not run, so the page must be
  // told here or it would keep waiting.
  if (!refused) {
    trace("session_started", kViaSession, "ok");
  } else if (*refused == AuthStartError::busy) {
    trace("session_busy", kViaSession, "busy");
    authEnded("busy");
  } else {
    trace("session_start_failed", kViaSession, startErrorName(*refused));
    authEnded("failed");
  }
  return std::nullopt;
}

void SignIn::sessionEnded(const AuthOutcome& outcome) {
  switch (outcome.kind) {
    case AuthOutcome::Kind::callback:
      // A duplicate ends as "failed" too, since handleCallbackURL is true only for a new entry. A
      // new one sends no "qvn-auth-ended".
      if (!handleCallbackURL(outcome.url, kViaSession)) authEnded("failed");
      return;
    case AuthOutcome::Kind::failed:
      trace("session_failed", kViaSession, std::to_string(outcome.code));
      authEnded("failed");
      return;
    case AuthOutcome::Kind::cancelled:
      trace("session_cancelled", kViaSession, "user");
      authEnded("cancelled");
      return;
  }
}

bool SignIn::handleCallbackURL(const std::string& url, const std::string& via) {
  // push classifies again; doing it here first separates a malformed address from one the queue
  // refuses and gives the trace its kind.
  auto kind = Rules::classifyCallback(url);
  if (!kind) {
    trace("callback_invalid", via, "shape");
    return false;
  }
  auto entry = queue_.push(url, hooks_.now(), hooks_.random16);
  if (!entry) {
    trace("callback_duplicate", via, kind->kind == Rules::Callback::Kind::code ? "code" : "error");
    return false;
  }
  // Saving comes before the event, so the callback is normally on disk when the page hears of it.
  // A failed save only warns, and the page is still told.
  saveOrWarn();
  trace("callback_received", via, kind->kind == Rules::Callback::Kind::code ? "code" : kind->text);
  hooks_.emit("qvn-auth-callback", entry->json());
  hooks_.bringForward();
  return true;
}

std::optional<std::vector<AuthCallback>> SignIn::authCallbacks() {
  queue_.prune(hooks_.now());
  // No result means the save failed; an empty list means nothing is pending.
  if (!queue_.save(queueFile())) return std::nullopt;
  return queue_.pending;
}

std::optional<std::string> SignIn::ackAuth(const std::string& id, const std::optional<std::string>& outcome) {
  // The confirmation is made on a copy and adopted only once saved, so after a failed write memory
  // still holds the callback as pending and the page can retry. An unknown id succeeds as well.
  AuthQueue copy = queue_;
  copy.ack(id, hooks_.now());
  if (!copy.save(queueFile())) return std::string(notSavedText);
  queue_ = std::move(copy);
  trace("page_exchange", "page", outcome == "ok" ? "ok" : outcome == "failed" ? "failed" : "unknown");
  return std::nullopt;
}

void SignIn::pruneAuthQueue() {
  queue_.prune(hooks_.now());
  saveOrWarn();
}

void SignIn::authEnded(const std::string& reason) { hooks_.emit("qvn-auth-ended", {{"reason", reason}}); }

}  // namespace qvn
