/*
 * Swaps the pending study reminders through the callbacks in Store and leaves other pending
 * notices alone.
 */
#include "core/presence/reminder-sync.h"

namespace qvn::ReminderSync {

Outcome replace(const Store& store, const std::vector<NoticeRequest>& requests, bool granted) {
  Outcome out;
  std::vector<NoticeRequest> old;
  std::vector<std::string> oldIDs;
  for (const auto& p : store.pending())
    if (StudyNotice::isReminderID(p.identifier)) {
      old.push_back(p);
      oldIDs.push_back(p.identifier);
    }
  // Old reminders go whether or not permission was granted.
  if (!store.remove(oldIDs)) {
    out.error = "予約を消せませんでした";
    return out;
  }
  // An empty list with permission is a success that simply clears the reminders. granted is filled
  // in here, while both failure returns leave it unset.
  if (!granted || requests.empty()) {
    out.granted = granted;
    return out;
  }
  std::vector<std::string> added;
  for (const auto& r : requests) {
    auto failure = store.add(r);
    if (!failure) {
      added.push_back(r.identifier);
      continue;
    }
    // This comes before the restore: an old reminder sharing an identifier with a new one would
    // otherwise be removed again.
    store.remove(added);
    for (const auto& o : old)
      if (auto e = store.add(o)) out.notRestored.push_back(*e);
    out.error = failure;
    return out;
  }
  out.granted = true;
  return out;
}

}  // namespace qvn::ReminderSync
