/*
 * Routes each notice by its trigger: add() hands one without a trigger to the client and stores
 * the others in the schedule. start() loads that schedule and arms a GLib timer, whose ticks let
 * fireDue() take the due notices and show them. Clicks come back from the client through onClick.
 */
#include "core/presence/notification-center.h"

#include <iostream>

#include "base/dates.h"

namespace qvn {
namespace {

// Often enough that a reminder comes within its minute, also soon after a wake.
constexpr guint kCheckSeconds = 15;

}  // namespace

NotificationCenter::NotificationCenter(std::filesystem::path scheduleFile, std::string appName, std::string iconName,
                                       std::string desktopEntry)
    : schedule_(std::move(scheduleFile)), client_(std::move(appName), std::move(iconName), std::move(desktopEntry)) {
  // onClick is looked up at click time, so it may be assigned after construction or left empty.
  client_.onClick = [this](const NoticeRequest& r) {
    if (onClick) onClick(r);
  };
}

NotificationCenter::~NotificationCenter() {
  // The timer source holds a plain pointer to this object and would fire on freed memory if it
  // stayed.
  if (timer_) g_source_remove(timer_);
}

void NotificationCenter::start() {
  schedule_.load();
  // A second start() reloads the schedule but adds no second timer.
  if (!timer_) timer_ = g_timeout_add_seconds(kCheckSeconds, onTimer, this);
}

gboolean NotificationCenter::onTimer(gpointer self) {
  static_cast<NotificationCenter*>(self)->fireDue(Dates::nowMs());
  return G_SOURCE_CONTINUE;
}

void NotificationCenter::fireDue(std::uint64_t nowMs) {
  for (const auto& r : schedule_.take(nowMs))
    client_.show(r, [id = r.identifier](std::optional<std::string> error) {
      if (error) std::cerr << "[qvn] 予約した通知を出せなかった: " << id << std::endl;
    });
}

void NotificationCenter::authorizationStatus(std::function<void(std::string)> done) {
  client_.probe([done = std::move(done)](bool available) { done(available ? "authorized" : "denied"); });
}

void NotificationCenter::requestAuthorization(std::function<void(bool)> done) { client_.probe(std::move(done)); }

void NotificationCenter::add(const NoticeRequest& request, Done done) {
  if (!request.trigger) {
    client_.show(request, std::move(done));
    return;
  }
  // For a scheduled notice done runs before add() returns, and success means only that it was
  // stored, not shown.
  if (!schedule_.add(request, Dates::nowMs())) {
    done("予約を保存できませんでした");
    return;
  }
  done(std::nullopt);
}

bool NotificationCenter::removePending(const std::vector<std::string>& identifiers) {
  return schedule_.remove(identifiers);
}

void NotificationCenter::removeDelivered(const std::vector<std::string>& identifiers) {
  for (const auto& id : identifiers) client_.close(id);
}

}  // namespace qvn
