// Replacing the weekly study reminders by the page's new list: old ones are
// removed first; when adding a new one fails, the new ones added so far are
// removed and the old ones put back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/presence/study-notice.h"

namespace qvn::ReminderSync {

struct Store {
  std::function<std::vector<NoticeRequest>()> pending;
  // False when the removal could not be recorded.
  std::function<bool(const std::vector<std::string>&)> remove;
  // The failure's description, or nothing.
  std::function<std::optional<std::string>(const NoticeRequest&)> add;
};

struct Outcome {
  // Permission as it was: the new reminders are scheduled only when granted.
  std::optional<bool> granted;
  // The first failure; then the old reminders are back as far as possible.
  std::optional<std::string> error;
  // Old reminders that could not be put back, one description each.
  std::vector<std::string> notRestored;
};

Outcome replace(const Store& store, const std::vector<NoticeRequest>& requests, bool granted);

}  // namespace qvn::ReminderSync
