// Handlers of the notification commands.
#include "desktop/bridge/handlers.h"
#include "desktop/presence/resident.h"
#include "core/presence/study-notice.h"
#include "base/chars.h"

namespace qvn::Handlers {
namespace {

using Reply = Bridge::Reply;
using Respond = Bridge::Respond;
using nlohmann::json;

// A missing text counts as empty, and a long one is cut to maxBodyChars before posting. Whether
// the notice was shown is the reply's value, so false is an answer and not an error.
void notify(Bridge& b, const json& args, Respond respond) {
  auto text = Bridge::text(args, "text").value_or("");
  b.services().resident().post(Text::charPrefix(text, StudyNotice::maxBodyChars),
                               [respond](bool shown) { respond(Reply::ok(shown)); });
}

// Even this read goes through the queue of notification changes, so it takes its turn with them.
// The job replies first and then calls done(), which reports it as finished; a path that skipped
// done() would leave the job open.
void notifyStatus(Bridge& b, const json&, Respond respond) {
  Resident& r = b.services().resident();
  r.enqueueNotificationChange([&r, respond](std::function<void()> done) {
    r.notificationStatus([respond, done](json status) {
      respond(Reply::ok(std::move(status)));
      done();
    });
  });
}

// Uses the same queue as the status read, and calls done() only from cancelBreak's callback, when
// the cancellation has ended.
void notifyCancelBreak(Bridge& b, const json&, Respond respond) {
  Resident& r = b.services().resident();
  r.enqueueNotificationChange([&r, respond](std::function<void()> done) {
    r.cancelBreak([respond, done] {
      respond(Reply::none());
      done();
    });
  });
}

void notifySyncReminders(Bridge& b, const json& args, Respond respond) {
  // Bad items are refused before anything is queued, so nothing changes.
  auto requests = StudyNotice::reminderRequests(Bridge::member(args, "items"));
  if (!requests) {
    respond(Reply::fail("ARGS: リマインドの曜日・時刻・枠を確認してください"));
    return;
  }
  Resident& r = b.services().resident();
  // The parsed requests are moved into the job because it may run after this handler has returned,
  // when the local optional no longer exists.
  r.enqueueNotificationChange([&r, respond, requests = std::move(*requests)](std::function<void()> done) {
    r.syncReminders(requests, [respond, done](std::optional<bool> granted, std::optional<std::string> error) {
      // No error but also no granted value counts as a failure too. A granted value of false is a
      // successful reply: the page receives false, not the NOTIFY error.
      if (error || !granted) respond(Reply::fail("NOTIFY: リマインドを予約できませんでした"));
      else respond(Reply::ok(*granted));
      // This stands after both branches, so the job is reported as finished on failure as well.
      done();
    });
  });
}

void openNotificationSettings(Bridge& b, const json&, Respond respond) {
  if (b.services().resident().openNotificationSettings()) respond(Reply::none());
  else respond(Reply::fail("通知の設定を開けませんでした"));
}

}  // namespace

const List& presence() {
  static const List list = {
      {"notify", notify},
      {"notify_status", notifyStatus},
      {"notify_cancel_break", notifyCancelBreak},
      {"notify_sync_reminders", notifySyncReminders},
      {"open_notification_settings", openNotificationSettings},
  };
  return list;
}

}  // namespace qvn::Handlers
