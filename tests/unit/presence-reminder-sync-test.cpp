/*
 * Checks how a new set of study reminders replaces the old one without losing any when a step
 * fails. Each test fills an in-memory store, hands its three callbacks for listing, removing and
 * adding to the replace call, then compares the outcome and the identifiers left. Removal comes
 * before adding, so a refused add has to be undone by putting the old requests back.
 */
#include <gtest/gtest.h>

#include "core/presence/reminder-sync.h"

namespace qvn {
namespace {

NoticeRequest req(const std::string& id) {
  NoticeRequest r;
  r.identifier = id;
  r.trigger = CalendarTrigger{};
  return r;
}

// A pending list whose adds fail for the identifiers in `refuse`.
struct FakeStore {
  std::vector<NoticeRequest> pending = {};
  std::vector<std::string> refuse = {};
  bool removeFails = false;

  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& p : pending) out.push_back(p.identifier);
    return out;
  }
  // The callbacks capture this, so the FakeStore must stay alive and in place while the Store is
  // used.
  ReminderSync::Store store() {
    // Returns a copy, so a list taken before the removal still holds the old requests for a
    // rollback.
    return {[this] { return pending; },
            [this](const std::vector<std::string>& gone) {
              if (removeFails) return false;
              std::erase_if(pending, [&](const NoticeRequest& p) {
                return std::find(gone.begin(), gone.end(), p.identifier) != gone.end();
              });
              return true;
            },
            [this](const NoticeRequest& r) -> std::optional<std::string> {
              // Refusal goes by identifier alone, so it also hits an old request that is being put
              // back.
              if (std::find(refuse.begin(), refuse.end(), r.identifier) != refuse.end()) return "full: " + r.identifier;
              pending.push_back(r);
              return std::nullopt;
            }};
  }
};

const std::string A = "qvn.study.remind.0.1", B = "qvn.study.remind.1.1", C = "qvn.study.remind.2.1",
                  N1 = "qvn.study.remind.0.2", N2 = "qvn.study.remind.1.2";

TEST(ReminderSync, ReplacesOnlyStudyRemindersAndKeepsOthers) {
  FakeStore f{{req(A), req("qvn.break.return"), req(B)}};
  auto out = ReminderSync::replace(f.store(), {req(N1), req(N2)}, true);
  EXPECT_EQ(out.granted, true);
  EXPECT_FALSE(out.error);
  // The break notice comes first because it never left the list, while new reminders are appended
  // behind it.
  EXPECT_EQ(f.ids(), (std::vector<std::string>{"qvn.break.return", N1, N2}));

  auto cleared = ReminderSync::replace(f.store(), {}, true);
  EXPECT_EQ(cleared.granted, true);
  EXPECT_EQ(f.ids(), (std::vector<std::string>{"qvn.break.return"}));
}

TEST(ReminderSync, WithoutPermissionOldOnesGoAndNothingNewComes) {
  FakeStore f{{req(A), req(B)}};
  auto out = ReminderSync::replace(f.store(), {req(N1)}, false);
  EXPECT_EQ(out.granted, false);
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(f.ids().empty());
}

TEST(ReminderSync, AFailedAddRollsBackToTheOldReminders) {
  FakeStore f{{req(A), req(B), req(C)}, {N2}};
  auto out = ReminderSync::replace(f.store(), {req(N1), req(N2)}, true);
  EXPECT_FALSE(out.granted);
  EXPECT_EQ(out.error, "full: " + N2);
  EXPECT_TRUE(out.notRestored.empty());
  // N1 had already been added when N2 was refused, so the rollback must take N1 out again.
  EXPECT_EQ(f.ids(), (std::vector<std::string>{A, B, C}));
}

TEST(ReminderSync, OldOnesThatCannotComeBackAreReportedEachAndTheRestRestored) {
  FakeStore f{{req(A), req(B)}, {N1, A}};
  auto out = ReminderSync::replace(f.store(), {req(N1)}, true);
  EXPECT_EQ(out.error, "full: " + N1);
  EXPECT_EQ(out.notRestored, (std::vector<std::string>{"full: " + A}));
  // A is refused first on the way back, yet B is still tried.
  EXPECT_EQ(f.ids(), (std::vector<std::string>{B}));
}

TEST(ReminderSync, AnUnrecordedRemovalChangesNothing) {
  FakeStore f{{req(A)}};
  f.removeFails = true;
  auto out = ReminderSync::replace(f.store(), {req(N1)}, true);
  EXPECT_TRUE(out.error);
  EXPECT_FALSE(out.granted);
  // A appears once and N1 not at all: after a failed removal nothing is added or restored.
  EXPECT_EQ(f.ids(), (std::vector<std::string>{A}));
}

}  // namespace
}  // namespace qvn
