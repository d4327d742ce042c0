/*
 * Sends notices through the notification server's client, which exists only from start() on; until
 * then permission is refused and the status reads "denied". Results come back through callbacks,
 * and those that may fire late reach this object through a weak handle from life_ and check it
 * first. Changes queued with enqueueChange() run strictly one after another. A click on a notice
 * brings the window forward and then steers the page.
 */
#include "desktop/presence/notices.h"

#include <webkit2/webkit2.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "base/config.h"
#include "core/linux/settings-panel.h"
#include "core/presence/notification-center.h"
#include "core/presence/reminder-sync.h"
#include "core/rules/url.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/shell/main-view.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/webkit-quirks.h"

namespace qvn {
namespace {

constexpr const char* kNoticeTitle = "クオルバニ問題集";

}  // namespace

Notices::Notices(const MainView& view, Hooks hooks) : view_(view), hooks_(std::move(hooks)), life_(this) {}

// Ends the lifetime before the members are destroyed, so a callback still held elsewhere finds no
// object instead of a half-destroyed one.
Notices::~Notices() { life_.end(); }

void Notices::start() {
  if (center_) return;
  center_ = std::make_unique<NotificationCenter>(Config::dataDir() / "scheduled-notifications.json", kNoticeTitle,
                                                 Config::bundleID(), Config::bundleID());
  // The click handler is in place before the client starts, so no click can arrive without one.
  center_->onClick = life_.watch().guard([](Notices& n, const NoticeRequest& r) { n.onClicked(r); });
  center_->start();
}

void Notices::requestAuthorization(std::function<void(bool)> done) {
  if (!center_) {
    done(false);
    return;
  }
  center_->requestAuthorization(std::move(done));
}

void Notices::authorizationStatus(std::function<void(std::string)> done) {
  if (!center_) {
    done("denied");
    return;
  }
  center_->authorizationStatus(std::move(done));
}

void Notices::post(const std::string& text, std::function<void(bool)> done) {
  // Permission is asked on every post. `done` hears false when it is refused or when the notices
  // are gone by the time the answer comes.
  requestAuthorization([weak = life_.watch(), text, done = std::move(done)](bool granted) mutable {
    Notices* n = weak.get();
    if (!n || !granted || !n->center_) {
      done(false);
      return;
    }
    n->center_->add(StudyNotice::immediate(text), [done = std::move(done)](std::optional<std::string> error) {
      if (error) std::cerr << "[qvn] 通知を出せなかった: " << *error << std::endl;
      done(!error);
    });
  });
}

void Notices::enqueueChange(std::function<void(std::function<void()>)> operation) {
  changes_.push_back(std::move(operation));
  // With the chain idle the operation starts right here, inside the caller's call; otherwise it
  // waits for its turn in runNextChange().
  if (!changeRunning_) runNextChange();
}

void Notices::runNextChange() {
  if (changes_.empty()) {
    changeRunning_ = false;
    return;
  }
  // Stays true until the operation reports back, so an operation that never calls its argument
  // holds up all changes behind it.
  changeRunning_ = true;
  auto op = std::move(changes_.front());
  changes_.pop_front();
  // Each change starts from the main loop, after the one before has finished.
  auto finished = std::make_shared<bool>(false);
  op([weak = life_.watch(), finished] {
    // A second call of the same callback is ignored; it would start the next change while another
    // is still running.
    if (*finished) return;
    *finished = true;
    // Going through the main loop keeps operations that finish at once from nesting ever deeper on
    // the stack.
    toMain(weak.guard([](Notices& n) { n.runNextChange(); }));
  });
}

void Notices::status(std::function<void(nlohmann::json)> done) {
  authorizationStatus([weak = life_.watch(), done = std::move(done)](std::string status) {
    Notices* n = weak.get();
    // Without a client the list is empty, so before start() the answer is "denied" with a
    // pendingCount of 0.
    std::vector<NoticeRequest> pending = n && n->center_ ? n->center_->pending() : std::vector<NoticeRequest>{};
    done({{"status", status},
          {"pendingCount", pending.size()},
          {"reminderCount", StudyNotice::reminderIDs(pending).size()}});
  });
}

void Notices::cancelBreak(std::function<void()> done) {
  if (center_) {
    // The break notice may still be waiting or already be on screen, so it is withdrawn from both
    // places.
    center_->removePending({StudyNotice::breakID});
    center_->removeDelivered({StudyNotice::breakID});
  }
  done();
}

void Notices::syncReminders(std::vector<NoticeRequest> requests,
                            std::function<void(std::optional<bool>, std::optional<std::string>)> done) {
  bool empty = requests.empty();
  auto apply = [weak = life_.watch(), requests = std::move(requests), done = std::move(done)](bool granted) {
    Notices* n = weak.get();
    if (!n || !n->center_) {
      done(false, std::nullopt);
      return;
    }
    NotificationCenter& c = *n->center_;
    ReminderSync::Store store{[&c] { return c.pending(); },
                              [&c](const std::vector<std::string>& ids) { return c.removePending(ids); },
                              [&c](const NoticeRequest& req) {
                                // Scheduling is local: the answer comes at once.
                                std::optional<std::string> failure;
                                // `failure` is captured by reference, which requires add() to call
                                // back before it returns.
                                c.add(req, [&failure](std::optional<std::string> e) { failure = e; });
                                return failure;
                              }};
    auto outcome = ReminderSync::replace(store, requests, granted);
    for (const auto& e : outcome.notRestored) std::cerr << "[qvn] リマインドを復元できませんでした: " << e << std::endl;
    done(outcome.granted, outcome.error);
  };
  // With nothing to schedule no permission is asked: the replacement runs at once, as if granted.
  if (empty) apply(true);
  else requestAuthorization(apply);
}

bool Notices::openSettings() { return LinuxSettings::open(StudyNotice::settingsURL); }

// Chains three steps: the status before, the post itself, the status after. Unlike post(), it
// drops `done` without calling it when the notices are gone at any step.
void Notices::sendTest(std::function<void(TestResult)> done) {
  authorizationStatus([weak = life_.watch(), done = std::move(done)](std::string before) mutable {
    Notices* n = weak.get();
    if (!n) return;
    n->post(
        "通知のテストです。このまま閉じてかまいません。", [weak, before, done = std::move(done)](bool shown) mutable {
          Notices* n = weak.get();
          if (!n) return;
          n->authorizationStatus([weak, before, shown, done = std::move(done)](std::string after) {
            Notices* n = weak.get();
            if (!n) return;
            n->log_.push_back("before=" + before + " after=" + after + " shown=" + (shown ? "true" : "false"));
            if (shown) QaLog::add("notify-test shown");
            else
              Dialogs::notify("通知のテスト",
                              "通知を出せませんでした。このデスクトップでは通知サーバーが動いていないようです。", true);
            done({before, after, shown});
          });
        });
  });
}

void Notices::onClicked(const NoticeRequest& request) {
  hooks_.show();
  std::optional<std::string> kind;
  if (auto it = request.userInfo.find(StudyNotice::kindKey); it != request.userInfo.end()) kind = it->second;
  std::optional<std::string> path;
  // The path stays empty without a web view or when its address cannot be taken apart; tapAction()
  // gets it that way.
  if (WebKitWebView* v = view_.view())
    if (auto c = Rules::comps(WebKitQuirks::address(webkit_web_view_get_uri(v)))) path = c->path;
  switch (StudyNotice::tapAction(kind, view_.siteOrigin().has_value(), path)) {
    case StudyNotice::Tap::showOnly:
      break;
    case StudyNotice::Tap::pageHook: {
      // Relies on tapAction() choosing pageHook only when there is a kind and a page, since both
      // are used unchecked here.
      std::string script = StudyNotice::tapScript(*kind);
      webkit_web_view_evaluate_javascript(view_.view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      break;
    }
    case StudyNotice::Tap::goHome:
      hooks_.navigate("/");
      break;
  }
  QaLog::add("notice-clicked " + request.identifier);
}

}  // namespace qvn
